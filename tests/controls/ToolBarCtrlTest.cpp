#include "controls/ToolBarCtrl.h"

#include "platform/framework/MessageTarget.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

class CommandSink : public QWidget, public CMessageTarget
{
public:
    std::vector<UINT> commands;

protected:
    bool OnCommand(UINT id) override
    {
        commands.push_back(id);
        return true;
    }
};

bool EnsureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_core";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

TEST(ToolBarCtrl, ToolBarFromADescription)
{
    if (!EnsureApplication())
        GTEST_SKIP() << "needs a QApplication";
    CommandSink parent;
    auto* bar = new QToolBar;
    QPixmap strip(48, 15);
    strip.fill(Qt::red);
    const ToolBarResource res{16, 15, {101, 0, 102, 103}};
    ASSERT_TRUE(CreateToolBarCtrl(&parent, bar, res, 10, 20, strip));
    EXPECT_EQ(bar->parentWidget(), &parent);
    EXPECT_EQ(bar->geometry(), QRect(10, 20, 23 * 4, 25));
    EXPECT_EQ(bar->iconSize(), QSize(16, 15));
    const auto actions = bar->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[0]->data().toInt(), 101);
    EXPECT_EQ(actions[2]->data().toInt(), 102);
    EXPECT_EQ(actions[3]->data().toInt(), 103);
    EXPECT_FALSE(actions[3]->icon().isNull());

    actions[2]->trigger();
    ASSERT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(parent.commands[0], 102u);

    QToolBar other;
    EXPECT_FALSE(CreateToolBarCtrl(nullptr, &other, res, 0, 0, strip));
    EXPECT_FALSE(CreateToolBarCtrl(&parent, nullptr, res, 0, 0, strip));
    EXPECT_FALSE(CreateToolBarCtrl(&parent, &other, ToolBarResource{16, 15, {}}, 0, 0, strip));
    EXPECT_FALSE(CreateToolBarCtrl(&parent, &other, ToolBarResource{0, 15, {1}}, 0, 0, strip));
}
