#include "controls/ToolBarCtrl.h"

#include "platform/framework/MessageTarget.h"

#include <QAction>
#include <QPixmap>
#include <QToolBar>

bool CreateToolBarCtrl(QWidget* parent, QToolBar* bar, const ToolBarResource& resource, int x, int y,
                       const QPixmap& images)
{
    const int count = static_cast<int>(resource.commandIds.size());
    const int w = resource.buttonWidth;
    const int h = resource.buttonHeight;
    if (!parent || !bar || count == 0 || w <= 0 || h <= 0)
        return false;
    bar->setParent(parent);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(w, h));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setGeometry(x, y, (w + 7) * count, h + 10);
    int image = 0;
    for (const uint16_t id : resource.commandIds) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = bar->addAction(QIcon(images.copy(image * w, 0, w, h)), QString());
        action->setData(static_cast<int>(id));
        ++image;
    }
    if (auto* target = dynamic_cast<CMessageTarget*>(parent)) {
        QObject::connect(bar, &QToolBar::actionTriggered, bar, [target](QAction* action) {
            target->SendMessage(WM_COMMAND, static_cast<WPARAM>(action->data().toUInt()), 0);
        });
    }
    bar->show();
    return true;
}
