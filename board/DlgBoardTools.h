#pragma once

#include <QDialog>

#include <cstdint>
#include <map>

class CBoardCanvas;
class CBoardWnd;
class QAction;
class QToolBar;

// The annotation board's tool panel: a bar of tools, widths and board commands and a bar of
// colours. Choosing checks the button within its group. UI thread only.
class CDlgBoardTools : public QDialog
{
    Q_OBJECT

public:
    CDlgBoardTools(CBoardWnd* board, QWidget* host, CBoardCanvas* canvas, int interactive);

    void OnCommand(int id);
    QAction* Action(int id) const;
    bool IsChecked(int id) const;
    int AllowStudents() const { return m_allowStudents; }
    // The colour of a colour command (33220..33235); 0 for others.
    static uint32_t CommandColour(int id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The tool glyphs are drawn again in the colours a new palette gives the panel.
    void changeEvent(QEvent* event) override;

private:
    void CheckInGroup(int id, int first, int last);
    void PlaceInCorner();

    CBoardCanvas* m_canvas = nullptr;
    int m_interactive = 0;
    int m_dashOn = 0;
    CBoardWnd* m_board = nullptr;
    QWidget* m_host = nullptr;
    int m_allowStudents = 0;
    bool m_placed = false;
    QToolBar* m_tools = nullptr;
    QToolBar* m_colours = nullptr;
    std::map<int, QAction*> m_actions;
};
