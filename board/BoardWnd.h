#pragma once

#include "board/BoardCanvas.h"
#include "board/BoardEdit.h"
#include "core/services/BoardServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CDlgBoardTools;

// Board window commands.
constexpr int ID_ANNOTATION_BLACKBOARD = 33183;
constexpr int ID_ANNOTATION_WHITEBOARD = 33184;
constexpr int ID_ANNOTATION_UNDO = 33244;
constexpr int ID_ANNOTATION_REFRESH = 33245;
constexpr int ID_ANNOTATION_EXIT = 33247;

// The full-screen annotation board ("Zerizad-evavev"). The broadcaster's board freezes a copy of
// the screen, lets the user draw on it with the tool panel and reports every step to its host as a
// record; a viewer's board is never given a window and only replays records over the picture it
// was given. UI thread only.
class CBoardWnd : public QWidget, public IBoardWnd, public IBoardCanvasHost
{
    Q_OBJECT

public:
    CBoardWnd();
    ~CBoardWnd() override;

    // ---- IBoardWnd ----
    bool Create(QWidget* host, int interactive, int childMode, RecordSink sink) override;
    bool HasWindow() const override { return m_hasWindow; }
    void Show(bool show) override;
    void SetBackground(const QImage& image, int width, int height) override;
    void PlayRecord(const uint8_t* record, size_t length) override;
    const QImage& CanvasImage() const override { return m_canvas.CanvasImage(); }
    int OverlayActive() const override { return m_overlayActive; }
    void SetOverlayActive(int active) override { m_overlayActive = active; }

    // The board's commands (from the tool panel).
    void OnCommand(int id);
    // Reports one record to the host (the tool panel's own records).
    void EmitRecord(const std::vector<uint8_t>& record) { Emit(record); }
    CBoardCanvas& Canvas() { return m_canvas; }
    CDlgBoardTools* Tools() const { return m_tools.get(); }
    CBoardEdit* Edit() const { return m_edit.data(); }
    // The screen picture the board freezes (tests may give their own).
    static void SetScreenSnapshotForTests(const QImage* image);

    // ---- IBoardCanvasHost ----
    void RepaintArea(const QRect& area) override { update(area); }
    void OpenEdit(const QRect& box, const QFont& font, bool fit) override;
    void CloseEdit() override;
    void SetEditFont(const QFont& font) override;
    QSize EditSize() const override { return m_editSize; }
    void SetToolCursor(int tool) override;
    void CloseBoard() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Emit(const std::vector<uint8_t>& record);
    void EmitByte(uint8_t kind);
    void EmitStroke();
    void OnEditClosed(const std::string& text);
    void Close();

    CBoardCanvas m_canvas;
    int m_mouseDown = 0;
    int m_interactive = 0;
    int m_childMode = 0;
    QPointer<QWidget> m_host;
    RecordSink m_sink;
    std::unique_ptr<CDlgBoardTools> m_tools;
    QPointer<CBoardEdit> m_edit;
    QSize m_editSize;
    int m_overlayActive = 0;
    bool m_hasWindow = false;
};
