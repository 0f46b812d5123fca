#include "core/TopView.h"

#include "controls/ZControlBarG.h"
#include "core/FrameCommands.h"
#include "core/Language.h"
#include "core/MainFrame.h"

#include <QContextMenuEvent>
#include <QMenu>

CTopView::CTopView(CClientEnv& env, QWidget* parent) : CSkinFormView(env, parent, kTemplateId) {}

void CTopView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    struct Item
    {
        const char* text;
        UINT command;
    };
    static constexpr Item kItems[] = {
        {"Video window", ID_VIDEO_WINDOW},
        {"Class window", ID_CLASS_WINDOW},
        {"Four video", ID_FOUR_VIDEO},
    };
    for (const Item& item : kItems) {
        QAction* action = menu.addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
    }
    LangTranslateMenu(&menu);
    const QList<QAction*> actions = menu.actions();
    const auto checkIf = [](QAction* action, bool on) {
        action->setCheckable(true);
        action->setChecked(on);
    };
    checkIf(actions[0], g_pMainFrame && g_pMainFrame->OwnVideoBar() && g_pMainFrame->OwnVideoBar()->isVisible());
    checkIf(actions[1], g_pMainFrame && g_pMainFrame->ClassBar() && g_pMainFrame->ClassBar()->isVisible());
    // The chosen command goes to the frame afterwards, as a tracked menu's does.
    if (QAction* chosen = menu.exec(event->globalPos()))
        PostToTarget(chosen->data().toUInt());
}
