#pragma once

#include "core/wire/ClassroomRecord.h"
#include "platform/framework/MessageTarget.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CClientEnv;
class QTreeWidget;
class QTreeWidgetItem;
namespace Ui {
class DlgSelectClass;
}

// The classroom selection dialog: lists the server's classrooms (sorted by name, rows hold classroom
// ids), sends the entry request for the chosen one and stays open until the entry reply arrives. While
// its window is open it holds the main frame modal (window-modal, without a loop of its own); OK on the
// reply, Cancel and close all end that state. It is the network object's selection window and takes
// the session events 4 (entered), 11 (new list), 15 (one classroom changed) and the refused entry.
class CDlgSelectClass : public QDialog, public CMessageTarget
{
    Q_OBJECT

public:
    // enterClassroom sends the entry request for a classroom id.
    CDlgSelectClass(CClientEnv& env, std::function<void(uint32_t)> enterClassroom, QWidget* parent);
    ~CDlgSelectClass() override;

    // Creates the window: fills the list, enters the command line's classroom by itself when it is
    // listed, centres and shows the dialog.
    void OpenWindow();
    // Destroys the window (it is hidden; the object stays).
    void CloseWindow();
    bool IsOpen() const { return m_open; }
    bool IsEntryPending() const { return m_pending; }

    void FillList();
    // OK and a double click on a row.
    void OnOk();

    QTreeWidget* List() const;
    // Classroom id of a row.
    static uint32_t RowClassroom(const QTreeWidgetItem* item);

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    bool OnCommand(UINT id) override;
    void done(int result) override;

private:
    void EndWait();
    void UpdateRow(const ClassroomRecord& room);
    QTreeWidgetItem* FindRow(uint32_t classroomId) const;
    void SetRowTexts(QTreeWidgetItem* item, const ClassroomRecord& room);

    CClientEnv& m_env;
    std::function<void(uint32_t)> m_enterClassroom;
    std::unique_ptr<Ui::DlgSelectClass> m_ui;
    bool m_open = false;
    bool m_pending = false;    // an entry request waits for its reply
    bool m_waitCursor = false; // the wait cursor is shown
    QString m_savedCaption;    // the caption while an entry is pending
};
