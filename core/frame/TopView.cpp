#include "core/frame/TopView.h"

#include "controls/ZControlBarG.h"
#include "core/frame/MainFrame.h"
#include "core/services/FrameCommands.h"
#include "core/settings/Language.h"

#include <QContextMenuEvent>
#include <QMenu>

CTopView::CTopView(CClientEnv& env, QWidget* parent) : CSkinFormView(env, parent, kTemplateId) {}

void CTopView::FillWindowMenu(QMenu& menu, bool videoBarShown, bool classBarShown)
{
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
    QMenu items;
    for (const Item& item : kItems) {
        QAction* action = items.addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
    }
    LangTranslateMenu(&items);
    const QList<QAction*> actions = items.actions();
    const auto checkIf = [](QAction* action, bool on) {
        action->setCheckable(true);
        action->setChecked(on);
    };
    checkIf(actions[0], videoBarShown);
    checkIf(actions[1], classBarShown);
    for (QAction* action : actions) {
        items.removeAction(action);
        action->setParent(&menu);
        menu.addAction(action);
    }
}

void CTopView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    FillWindowMenu(menu, g_pMainFrame && g_pMainFrame->OwnVideoBar() && g_pMainFrame->OwnVideoBar()->isVisible(),
                   g_pMainFrame && g_pMainFrame->ClassBar() && g_pMainFrame->ClassBar()->isVisible());
    // The chosen command goes to the frame afterwards, as a tracked menu's does.
    if (QAction* chosen = menu.exec(event->globalPos()))
        PostToTarget(chosen->data().toUInt());
}
