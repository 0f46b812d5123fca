#include "core/frame/StudentListCtrl.h"

#include "controls/Dib.h"
#include "controls/ListSorter.h"
#include "core/frame/MainFrame.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/framework/MessageTarget.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Commands of the list's menus (menu 142) and of its double click.
constexpr UINT kCmdHandUp = 32793;
constexpr UINT kCmdAllowSpeaking = 32803;
constexpr UINT kCmdMonitorVideo = 32804;
constexpr UINT kCmdAllowCastVideo = 32805;
constexpr UINT kCmdShareProgram = 32826;
constexpr UINT kCmdKickout = 32834;
constexpr UINT kCmdRemoteCommand = 32836;
constexpr UINT kCmdRemoteTutor = 32837;
constexpr UINT kCmdLockComputer = 32838;
constexpr UINT kCmdRestartComputer = 32839;
constexpr UINT kCmdUnlockComputer = 32840;
constexpr UINT kCmdShutDownComputer = 32841;
constexpr UINT kCmdStartClass = 32844;
constexpr UINT kCmdStopClass = 32845;
constexpr UINT kCmdAuthorizeRecordOne = 32848;
constexpr UINT kCmdAuthorizeBoardOne = 32849;
constexpr UINT kCmdAuthorizeRecord = 32850;
constexpr UINT kCmdAuthorizeBoard = 32851;
constexpr UINT kCmdDisableRecord = 32852;
constexpr UINT kCmdDisableBoard = 32853;
constexpr UINT kCmdLockAndBlack = 32859;
constexpr UINT kCmdSetClassInfo = 32860;
constexpr UINT kCmdFind = 32861;
constexpr UINT kCmdAddScore = 32827;
constexpr UINT kCmdDecreaseScore = 32829;
constexpr UINT kCmdBigIcon = 32831;
constexpr UINT kCmdReportList = 32832;
constexpr UINT kCmdSetBackColor = 32833;
constexpr UINT kCmdGrantVideo = 32867;
constexpr UINT kCmdGrantVoice = 32868;
constexpr UINT kCmdGrantScreen = 32869;
constexpr UINT kCmdGrantCourse = 32870;
constexpr UINT kCmdGrantControl = 32871;
constexpr UINT kCmdAskVideo = 32872;
constexpr UINT kCmdAskVoice = 32873;
constexpr UINT kCmdAskScreen = 32874;
constexpr UINT kCmdAskCourse = 32875;
constexpr UINT kCmdAskControl = 32876;
constexpr UINT kCmdAudition = 32877;
constexpr UINT kCmdSpeed56 = 32878;
constexpr UINT kCmdSpeed64 = 32879;
constexpr UINT kCmdSpeed128 = 32880;
constexpr UINT kCmdSpeed256 = 32881;
constexpr UINT kCmdSpeed384 = 32882;
constexpr UINT kCmdSpeed512 = 32883;
constexpr UINT kCmdSpeed784 = 32884;
constexpr UINT kCmdSpeedCustom = 32885;
constexpr UINT kCmdAllowScreenCast = 32886;
constexpr UINT kCmdSetSpeaker = 32888;
constexpr UINT kCmdSort = 32892;
constexpr UINT kCmdSendFile = 32823;
constexpr UINT kCmdSendMessage = 32801;
constexpr UINT kCmdPrivateTalk = 32800;
constexpr UINT kCmdStudentMultiple = 65535;

// Screen-cast kind while the teacher's screen broadcast runs.
constexpr int kScreenCastBroadcast = 2;

const QRgb kMaskColour = qRgb(0, 255, 0);
const QColor kOwnRowColour(238, 194, 81);

// Sort direction of each column (true = ascending), once for the whole program.
std::array<bool, 3> s_sortAscending{true, true, true};

// ---- built-in pictures, drawn on the mask colour like the skin's picture files ----

void DrawPerson(QPainter& p, QRectF box, QColor body, QColor head = QColor(250, 214, 170))
{
    const qreal w = box.width();
    const qreal h = box.height();
    p.setPen(QPen(Qt::black, std::max<qreal>(1.0, w / 16.0)));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(box.left() + w * 0.18, box.top() + h * 0.5, w * 0.64, h * 0.46), w * 0.2, w * 0.2);
    p.setBrush(head);
    p.drawEllipse(QRectF(box.left() + w * 0.28, box.top() + h * 0.08, w * 0.44, h * 0.44));
}

// The four role pictures in one cell of size s.
void DrawRolePicture(QPainter& p, int index, QRectF cell)
{
    const qreal s = cell.width();
    switch (index) {
    case CStudentListCtrl::PictureClass:
        DrawPerson(p, QRectF(cell.left(), cell.top() + s * 0.25, s * 0.5, s * 0.75), QColor(60, 140, 60));
        DrawPerson(p, QRectF(cell.left() + s * 0.5, cell.top() + s * 0.25, s * 0.5, s * 0.75), QColor(60, 90, 200));
        DrawPerson(p, QRectF(cell.left() + s * 0.22, cell.top(), s * 0.56, s * 0.84), QColor(200, 60, 60));
        break;
    case CStudentListCtrl::PictureTeacher: {
        DrawPerson(p, cell, QColor(200, 40, 40));
        // A mortarboard.
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(cell.left() + s * 0.2, cell.top() + s * 0.04, s * 0.6, s * 0.12));
        break;
    }
    case CStudentListCtrl::PictureStudent:
        DrawPerson(p, cell, QColor(40, 90, 210));
        break;
    case CStudentListCtrl::PictureSpeaker: {
        DrawPerson(p, cell, QColor(240, 140, 20));
        // A microphone held at the side.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        p.drawEllipse(QRectF(cell.left() + s * 0.72, cell.top() + s * 0.46, s * 0.24, s * 0.24));
        p.drawRect(QRectF(cell.left() + s * 0.8, cell.top() + s * 0.66, s * 0.08, s * 0.3));
        break;
    }
    default:
        break;
    }
}

void DrawMonitor(QPainter& p, QRectF c)
{
    const qreal s = c.width();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(QRectF(c.left() + s * 0.06, c.top() + s * 0.1, s * 0.86, s * 0.62));
    p.setBrush(QColor(30, 80, 220));
    p.drawRect(QRectF(c.left() + s * 0.18, c.top() + s * 0.2, s * 0.62, s * 0.42));
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(QRectF(c.left() + s * 0.3, c.top() + s * 0.76, s * 0.4, s * 0.14));
}

void DrawLoudspeaker(QPainter& p, QRectF c)
{
    const qreal s = c.width();
    QPolygonF cone;
    cone << QPointF(c.left() + s * 0.08, c.top() + s * 0.36) << QPointF(c.left() + s * 0.3, c.top() + s * 0.36)
         << QPointF(c.left() + s * 0.56, c.top() + s * 0.1) << QPointF(c.left() + s * 0.56, c.top() + s * 0.9)
         << QPointF(c.left() + s * 0.3, c.top() + s * 0.64) << QPointF(c.left() + s * 0.08, c.top() + s * 0.64);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(64, 64, 64));
    p.drawPolygon(cone);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 80, 220), std::max<qreal>(1.0, s / 12.0)));
    p.drawArc(QRectF(c.left() + s * 0.4, c.top() + s * 0.25, s * 0.36, s * 0.5), -60 * 16, 120 * 16);
    p.drawArc(QRectF(c.left() + s * 0.36, c.top() + s * 0.08, s * 0.56, s * 0.84), -60 * 16, 120 * 16);
}

void DrawBell(QPainter& p, QRectF c)
{
    const qreal s = c.width();
    QPainterPath bell;
    bell.moveTo(c.left() + s * 0.15, c.top() + s * 0.75);
    bell.cubicTo(c.left() + s * 0.3, c.top() + s * 0.6, c.left() + s * 0.2, c.top() + s * 0.1, c.left() + s * 0.5,
                 c.top() + s * 0.1);
    bell.cubicTo(c.left() + s * 0.8, c.top() + s * 0.1, c.left() + s * 0.7, c.top() + s * 0.6, c.left() + s * 0.85,
                 c.top() + s * 0.75);
    bell.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(230, 190, 40));
    p.drawPath(bell);
    p.drawEllipse(QRectF(c.left() + s * 0.42, c.top() + s * 0.74, s * 0.16, s * 0.16));
}

void DrawHand(QPainter& p, QRectF c)
{
    const qreal s = c.width();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(250, 200, 150));
    // Palm, four fingers and a thumb.
    p.drawRoundedRect(QRectF(c.left() + s * 0.25, c.top() + s * 0.45, s * 0.52, s * 0.48), s * 0.12, s * 0.12);
    for (int f = 0; f < 4; ++f)
        p.drawRoundedRect(QRectF(c.left() + s * (0.25 + 0.13 * f), c.top() + s * (0.1 + (f == 0 || f == 3 ? 0.08 : 0)),
                                 s * 0.13, s * 0.45),
                          s * 0.06, s * 0.06);
    p.drawRoundedRect(QRectF(c.left() + s * 0.06, c.top() + s * 0.5, s * 0.26, s * 0.14), s * 0.06, s * 0.06);
}

void DrawFilmStrip(QPainter& p, QRectF c)
{
    const qreal s = c.width();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(c.left() + s * 0.04, c.top() + s * 0.14, s * 0.92, s * 0.72));
    p.setBrush(Qt::white);
    for (int k = 0; k < 4; ++k) {
        p.drawRect(QRectF(c.left() + s * (0.1 + 0.22 * k), c.top() + s * 0.18, s * 0.1, s * 0.1));
        p.drawRect(QRectF(c.left() + s * (0.1 + 0.22 * k), c.top() + s * 0.72, s * 0.1, s * 0.1));
    }
    p.setBrush(QColor(120, 170, 240));
    p.drawRect(QRectF(c.left() + s * 0.16, c.top() + s * 0.34, s * 0.3, s * 0.32));
    p.drawRect(QRectF(c.left() + s * 0.54, c.top() + s * 0.34, s * 0.3, s * 0.32));
}

void DrawPadlock(QPainter& p, QRectF c)
{
    const qreal s = c.width();
    p.setPen(QPen(QColor(90, 90, 90), std::max<qreal>(1.0, s / 8.0)));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.left() + s * 0.28, c.top() + s * 0.08, s * 0.44, s * 0.5), 0, 180 * 16);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(220, 170, 30));
    p.drawRect(QRectF(c.left() + s * 0.18, c.top() + s * 0.4, s * 0.64, s * 0.5));
}

using CellPainter = void (*)(QPainter&, QRectF);

// A strip of count cells of size cell, each drawn on the mask colour.
QImage MakeSheet(int cell, int count, const std::function<void(QPainter&, int, QRectF)>& draw)
{
    QImage sheet(cell * count, cell, QImage::Format_RGB32);
    sheet.fill(kMaskColour);
    QPainter p(&sheet);
    // No smoothing: the mask colour must not bleed into the pictures' edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = 0; k < count; ++k)
        draw(p, k, QRectF(k * cell, 0, cell - 1, cell - 1));
    return sheet;
}

QImage BuiltInRoleSheet(int cell)
{
    return MakeSheet(cell, CStudentListCtrl::PictureCount,
                     [](QPainter& p, int k, QRectF c) { DrawRolePicture(p, k, c); });
}

QImage BuiltInStatusSheet()
{
    static constexpr CellPainter kPainters[] = {DrawMonitor, DrawLoudspeaker, DrawHand, DrawFilmStrip};
    return MakeSheet(CStudentListCtrl::kSmallCell, 4, [](QPainter& p, int k, QRectF c) { kPainters[k](p, c); });
}

// The overlays of the composed icon-view pictures: a monitor, a bell, a hand, a padlock.
QImage BuiltInOverlaySheet()
{
    static constexpr CellPainter kPainters[] = {DrawMonitor, DrawBell, DrawHand, DrawPadlock};
    return MakeSheet(CStudentListCtrl::kSmallCell, 4, [](QPainter& p, int k, QRectF c) { kPainters[k](p, c); });
}

// Cuts a strip into cells of the list's size, the mask colour made transparent. A strip that is not
// as high as a cell leaves the rest of the cell empty.
std::vector<QImage> CutCells(const QImage& strip, int cell)
{
    std::vector<QImage> cells;
    if (strip.isNull() || cell <= 0)
        return cells;
    QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == (kMaskColour & 0x00FFFFFF))
                line[x] = 0;
        }
    }
    const int count = argb.width() / cell;
    for (int k = 0; k < count; ++k) {
        QImage one(cell, cell, QImage::Format_ARGB32);
        one.fill(Qt::transparent);
        QPainter p(&one);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), argb, QRect(k * cell, 0, cell, std::min(cell, argb.height())));
        p.end();
        cells.push_back(std::move(one));
    }
    return cells;
}

// The skin's replacement picture under the program folder, or a null image when it cannot be read
// or has no area.
QImage ReadSkinPicture(const CClientEnv& env, const char* name)
{
    CDIB dib;
    const std::string path = env.MakeAbsolutePath(name);
    if (!dib.Load(QString::fromStdString(path), nullptr, 0) || dib.GetWidth() <= 0 || dib.GetHeight() <= 0)
        return QImage();
    return dib.ToImage();
}

QImage CellAt(const std::vector<QImage>& cells, int index)
{
    if (index < 0 || index >= static_cast<int>(cells.size()))
        return QImage();
    return cells[static_cast<size_t>(index)];
}

QAction* AddCommand(QMenu* menu, const char* text, UINT id)
{
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setData(id);
    return action;
}

// The score commands, which the roster's own menus offer the teacher side for the selected members
// (for everyone with nothing selected).
void AddScoreCommands(QMenu* menu)
{
    AddCommand(menu, "Add score", kCmdAddScore);
    AddCommand(menu, "Decrease score", kCmdDecreaseScore);
}

void AddRemoteSetting(QMenu* parent)
{
    QMenu* sub = parent->addMenu(QStringLiteral("Remote setting"));
    AddCommand(sub, "56 Kbps", kCmdSpeed56);
    AddCommand(sub, "64Kbps", kCmdSpeed64);
    AddCommand(sub, "128Kbps", kCmdSpeed128);
    AddCommand(sub, "256Kbps", kCmdSpeed256);
    AddCommand(sub, "384Kbps", kCmdSpeed384);
    AddCommand(sub, "512Kbps", kCmdSpeed512);
    AddCommand(sub, "784Kbps", kCmdSpeed784);
    sub->addSeparator();
    AddCommand(sub, "Custimize...", kCmdSpeedCustom);
}

// Positions of menu 142.
enum MenuPopup : int {
    PopupTeacherStudent = 0,   // "t_s"
    PopupTeacherMultiple = 1,  // "t_multiple"
    PopupStudentTeacher = 2,   // "s_t"
    PopupStudentStudent = 3,   // "s_s"
    PopupStudentMultiple = 4,  // "s_multiple": a plain item, no popup
    PopupNothing = 5,          // "NULL"
    PopupTeacherAssistant = 6, // "t_a"
    PopupAssistantTeacher = 7, // "a_t"
    PopupAssistantCast = 8,    // "a_tcast"
};

// One popup of menu 142, as the resource holds it.
std::unique_ptr<QMenu> BuildPopup(int position, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    QMenu* m = menu.get();
    switch (position) {
    case PopupTeacherStudent: {
        m->setTitle(QStringLiteral("t_s"));
        AddCommand(m, "Allow speaking", kCmdAllowSpeaking);
        AddCommand(m, "Audition", kCmdAudition);
        AddCommand(m, "Allow cast video", kCmdAllowCastVideo);
        // The screen-cast right, which "Remote tutor" asks of the student.
        AddCommand(m, "Allow screencast", kCmdAllowScreenCast)->setCheckable(true);
        AddCommand(m, "Share program", kCmdShareProgram);
        AddCommand(m, "Authonize record", kCmdAuthorizeRecordOne);
        AddCommand(m, "Authonize use whiteboard", kCmdAuthorizeBoardOne);
        AddScoreCommands(m);
        m->addSeparator();
        AddCommand(m, "Monitor video", kCmdMonitorVideo);
        QMenu* control = m->addMenu(QStringLiteral("Remote control"));
        AddCommand(control, "Remote command", kCmdRemoteCommand);
        AddCommand(control, "Remote tutor", kCmdRemoteTutor)->setCheckable(true);
        AddCommand(control, "Lock computer", kCmdLockComputer);
        AddCommand(control, "Lock and black", kCmdLockAndBlack);
        AddCommand(control, "Unlock computer", kCmdUnlockComputer);
        AddCommand(control, "Restart computer", kCmdRestartComputer);
        AddCommand(control, "Shut down computer", kCmdShutDownComputer);
        AddRemoteSetting(m);
        AddCommand(m, "Kickout classroom", kCmdKickout);
        AddCommand(m, "Set as Speaker", kCmdSetSpeaker);
        break;
    }
    case PopupTeacherMultiple: {
        m->setTitle(QStringLiteral("t_multiple"));
        AddScoreCommands(m);
        QMenu* setting = m->addMenu(QStringLiteral("classroom setting"));
        AddCommand(setting, "Authonize record", kCmdAuthorizeRecord);
        AddCommand(setting, "Disable record", kCmdDisableRecord);
        AddCommand(setting, "Authonize use whiteboard", kCmdAuthorizeBoard);
        AddCommand(setting, "Disable use whiteboard", kCmdDisableBoard);
        QMenu* control = m->addMenu(QStringLiteral("Remote control"));
        AddCommand(control, "Remote command", kCmdRemoteCommand);
        AddCommand(control, "Lock computer", kCmdLockComputer);
        AddCommand(control, "Lock and black", kCmdLockAndBlack);
        AddCommand(control, "Unlock computer", kCmdUnlockComputer);
        AddCommand(control, "Restart computer", kCmdRestartComputer);
        AddCommand(control, "Shut down computer", kCmdShutDownComputer);
        AddRemoteSetting(m);
        break;
    }
    case PopupStudentTeacher:
        m->setTitle(QStringLiteral("s_t"));
        AddCommand(m, "Hand up", kCmdHandUp);
        AddCommand(m, "Monitor video", kCmdMonitorVideo);
        AddCommand(m, "Share program", kCmdShareProgram);
        break;
    case PopupStudentStudent:
        m->setTitle(QStringLiteral("s_s"));
        AddCommand(m, "Monitor video", kCmdMonitorVideo);
        AddCommand(m, "Share program", kCmdShareProgram);
        break;
    case PopupNothing:
        m->setTitle(QStringLiteral("NULL"));
        AddCommand(m, "Start class", kCmdStartClass);
        AddCommand(m, "Stop class", kCmdStopClass);
        AddCommand(m, "Set class information", kCmdSetClassInfo);
        m->addSeparator();
        AddCommand(m, "Find", kCmdFind);
        AddCommand(m, "Sort", kCmdSort);
        break;
    case PopupTeacherAssistant:
        m->setTitle(QStringLiteral("t_a"));
        AddCommand(m, "authonize cast video", kCmdGrantVideo);
        AddCommand(m, "authonize cast voice", kCmdGrantVoice);
        AddCommand(m, "authonize cast screen", kCmdGrantScreen);
        AddCommand(m, "authonize run course", kCmdGrantCourse);
        AddCommand(m, "authonize control student", kCmdGrantControl);
        AddCommand(m, "Monitor video", kCmdMonitorVideo);
        break;
    case PopupAssistantTeacher:
        m->setTitle(QStringLiteral("a_t"));
        AddCommand(m, "Ask for cast video control", kCmdAskVideo);
        AddCommand(m, "Ask for cast voice control", kCmdAskVoice);
        AddCommand(m, "Ask for cast screen", kCmdAskScreen);
        AddCommand(m, "Ask for run course", kCmdAskCourse);
        AddCommand(m, "Ask for control student", kCmdAskControl);
        m->addSeparator();
        AddCommand(m, "Allow speaking", kCmdAllowSpeaking);
        AddCommand(m, "Allow cast video", kCmdAllowCastVideo);
        AddCommand(m, "Monitor video", kCmdMonitorVideo);
        break;
    case PopupAssistantCast:
        m->setTitle(QStringLiteral("a_tcast"));
        AddCommand(m, "Allow speaking", kCmdAllowSpeaking);
        AddCommand(m, "Allow screencast", kCmdAllowScreenCast);
        AddCommand(m, "Monitor video", kCmdMonitorVideo);
        break;
    default:
        return nullptr;
    }
    return menu;
}

void RemoveCommand(QMenu* menu, UINT id)
{
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && !action->menu() && action->data().toUInt() == id) {
            menu->removeAction(action);
            delete action;
            return;
        }
    }
}

// Removes the item at position count - fromEnd (1 = the last item).
void RemoveFromEnd(QMenu* menu, int fromEnd)
{
    const QList<QAction*> actions = menu->actions();
    const int index = static_cast<int>(actions.size()) - fromEnd;
    if (index < 0 || index >= actions.size())
        return;
    QAction* action = actions[index];
    menu->removeAction(action);
    // A submenu's action belongs to its menu, which the popup owns as a child.
    if (QMenu* sub = action->menu())
        delete sub;
    else
        delete action;
}

QAction* FindCommand(QMenu* menu, UINT id)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = FindCommand(sub, id))
                return found;
        } else if (!action->isSeparator() && action->data().toUInt() == id) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

// Report view: the picture and name in the first 80 pixels, then the state icons at 16-pixel steps.
// Icon view: the style's own drawing of the large picture and name.
class CStudentListCtrl::CDelegate : public QStyledItemDelegate
{
public:
    explicit CDelegate(CStudentListCtrl& list) : QStyledItemDelegate(&list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_list.IsReportView()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        const QRect r = option.rect;
        const int image = index.data(kImageRole).toInt();
        const QImage picture = m_list.SmallPicture(image);
        if (!picture.isNull())
            painter->drawImage(QPoint(r.left(), r.top() + (r.height() - kSmallCell) / 2), picture);
        const int textLeft = r.left() + kSmallCell + 2;
        const QRect textRect(textLeft, r.top(), r.left() + kColumnWidth - textLeft, r.height());
        const QString text = index.data(Qt::DisplayRole).toString();
        if (option.state & QStyle::State_Selected) {
            const int width = std::min(textRect.width(), option.fontMetrics.horizontalAdvance(text) + 4);
            painter->fillRect(QRect(textRect.left(), textRect.top(), width, textRect.height()),
                              option.palette.brush(QPalette::Highlight));
            painter->setPen(option.palette.color(QPalette::HighlightedText));
        } else {
            painter->setPen(Qt::black);
        }
        painter->setFont(option.font);
        painter->drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width() - 2));
        // State icons: slot k at (left + 16 k) of the second column, so a missing one leaves a gap.
        const uint32_t status = index.data(kStatusRole).toUInt();
        if (index.data(kListUserIdRole).isValid()) {
            for (int slot = 0; slot < kStatusSlotCount; ++slot) {
                if (!(status & (1u << slot)))
                    continue;
                const QImage icon = m_list.StatusPicture(slot);
                if (!icon.isNull())
                    painter->drawImage(
                        QPoint(r.left() + kColumnWidth + kSmallCell * slot, r.top() + (r.height() - kSmallCell) / 2),
                        icon);
            }
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_list.IsReportView())
            return QStyledItemDelegate::sizeHint(option, index);
        return QSize(2 * kColumnWidth, std::max(kSmallCell + 1, option.fontMetrics.height() + 2));
    }

private:
    CStudentListCtrl& m_list;
};

CStudentListCtrl::CStudentListCtrl(CClientEnv& env, QWidget* parent) : QListView(parent), m_env(env)
{
    LoadPictures();

    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({LangQString("Student"), LangQString("Status")});
    setModel(m_model);
    setModelColumn(0);
    setItemDelegate(new CDelegate(*this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    // The background is the seat pane's picture, drawn by the list itself.
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    ApplyViewMode();
    FillUsers();
}

CStudentListCtrl::~CStudentListCtrl() = default;

void CStudentListCtrl::LoadPictures()
{
    QImage status = ReadSkinPicture(m_env, "\\skin\\StatusIcon.bmp");
    if (status.isNull())
        status = BuiltInStatusSheet();
    m_status = CutCells(status, kSmallCell);

    QImage small = ReadSkinPicture(m_env, "\\skin\\SmallIcon.bmp");
    if (small.isNull())
        small = BuiltInRoleSheet(kSmallCell);
    m_small = CutCells(small, kSmallCell);

    QImage large = ReadSkinPicture(m_env, "\\skin\\LargeIcon.bmp");
    if (large.isNull())
        large = BuiltInRoleSheet(kLargeCell);
    m_large = CutCells(large, kLargeCell);

    // The composed icon-view pictures: picture i with the overlays of bits c at the four corners.
    const std::vector<QImage> overlays = CutCells(BuiltInOverlaySheet(), kSmallCell);
    const std::vector<QImage> bases = m_large;
    static constexpr QPoint kCorners[4] = {{0, 0}, {0, 16}, {16, 0}, {16, 16}};
    for (int i = 0; i < PictureCount; ++i) {
        for (int c = 1; c <= 16; ++c) {
            QImage one(kLargeCell, kLargeCell, QImage::Format_ARGB32);
            one.fill(Qt::transparent);
            QPainter p(&one);
            const QImage base = CellAt(bases, i);
            if (!base.isNull())
                p.drawImage(QPoint(0, 0), base);
            for (int bit = 0; bit < 4; ++bit) {
                if (c & (1 << bit))
                    p.drawImage(kCorners[bit], overlays[static_cast<size_t>(bit)]);
            }
            p.end();
            m_large.push_back(std::move(one));
        }
    }
}

QImage CStudentListCtrl::SmallPicture(int index) const
{
    return CellAt(m_small, index);
}

QImage CStudentListCtrl::LargePicture(int index) const
{
    if (index >= kComposedFirst && index < kComposedFirst + kComposedCount) {
        // The composed pictures follow however many pictures the large list had.
        const int base = static_cast<int>(m_large.size()) - kComposedCount;
        return CellAt(m_large, base + index - kComposedFirst);
    }
    if (index >= static_cast<int>(m_large.size()) - kComposedCount)
        return QImage();
    return CellAt(m_large, index);
}

QImage CStudentListCtrl::StatusPicture(int slot) const
{
    return CellAt(m_status, slot);
}

int CStudentListCtrl::ReportPictureIndex(const UserRecord& user)
{
    if (user.role == UserRoleTeacher)
        return PictureTeacher;
    if (user.HasFlag(UserFlagSpeaker))
        return PictureSpeaker;
    return PictureStudent;
}

uint32_t CStudentListCtrl::StatusSlots(const UserRecord& user)
{
    uint32_t shown = 0;
    if (user.HasFlag(UserFlagScreenCast))
        shown |= StatusScreenCast;
    if (user.HasFlag(UserFlagVoice))
        shown |= StatusVoice;
    if (user.HasFlag(UserFlagHandUp))
        shown |= StatusHandUp;
    if (user.HasFlag(UserFlagVideo) || user.watching != 0)
        shown |= StatusVideo;
    return shown;
}

int CStudentListCtrl::IconPictureIndex(const UserRecord& user)
{
    // Overlay bits: 1 monitor (screen-cast right), 2 bell (voice), 4 hand. A locked computer has
    // no picture of its own, so the padlock (8) is never chosen.
    int overlay = 0;
    if (user.HasFlag(UserFlagScreenCast))
        overlay |= 1;
    if (user.HasFlag(UserFlagVoice))
        overlay |= 2;
    if (user.HasFlag(UserFlagHandUp))
        overlay |= 4;
    const int picture = ReportPictureIndex(user);
    if (overlay == 0)
        return picture;
    return kComposedFirst + 16 * picture + (overlay - 1);
}

// ---- rows ----

void CStudentListCtrl::InsertAllMemberRow()
{
    auto* name = new QStandardItem(LangQString("All member"));
    name->setData(PictureClass, kImageRole);
    name->setData(0u, kStatusRole);
    m_model->appendRow({name, new QStandardItem});
    ApplyRowPicture(m_model->rowCount() - 1);
}

int CStudentListCtrl::AppendRow(const UserRecord& user)
{
    auto* name = new QStandardItem(QString::fromStdString(user.displayName));
    name->setData(user.id, kListUserIdRole);
    name->setData(PictureClass, kImageRole);
    name->setData(0u, kStatusRole);
    m_model->appendRow({name, new QStandardItem});
    const int row = m_model->rowCount() - 1;
    SetUserIcon(row, user);
    return row;
}

void CStudentListCtrl::FillUsers()
{
    m_model->removeRows(0, m_model->rowCount());
    InsertAllMemberRow();
    const auto roster = m_env.m_userList.Snapshot();
    for (const UserPtr& user : roster->Users()) {
        if (user->role == UserRoleTeacher)
            m_env.m_teacher = *user;
        else if (user->role == UserRoleAssistant)
            m_env.m_assistant = *user;
    }
    if (UserPtr teacher = roster->FindUser(m_env.m_teacher.id))
        AppendRow(*teacher);
    for (const UserPtr& user : roster->Users()) {
        if (user->role == UserRoleTeacher)
            m_env.m_teacher = *user;
        else
            AppendRow(*user);
    }
}

void CStudentListCtrl::AddOrUpdateUser(const UserRecord& user)
{
    const int row = FindUserRow(user.id);
    if (user.role == UserRoleTeacher)
        m_env.m_teacher = user;
    else if (user.role == UserRoleAssistant)
        m_env.m_assistant = user;
    if (row < 0) {
        if (user.role == UserRoleTeacher)
            FillUsers();
        else
            AppendRow(user);
        return;
    }
    if (QStandardItem* item = m_model->item(row, 0)) {
        item->setText(QString::fromStdString(user.displayName));
        // The state icons are drawn from the record as it is now; the picture is left alone.
        item->setData(StatusSlots(user), kStatusRole);
    }
}

void CStudentListCtrl::RemoveUser(const UserRecord& user)
{
    RemoveUser(user.id);
}

void CStudentListCtrl::RemoveUser(uint32_t userId)
{
    const int row = FindUserRow(userId);
    if (row >= 0)
        m_model->removeRow(row);
}

void CStudentListCtrl::RemoveAllUsers()
{
    for (int row = m_model->rowCount() - 1; row >= 0; --row) {
        if (UserIdOfRow(row))
            m_model->removeRow(row);
    }
}

void CStudentListCtrl::RefreshUsers(const std::vector<UserPtr>& users)
{
    for (const UserPtr& user : users) {
        if (!user)
            continue;
        const int row = FindUserRow(user->id);
        if (row >= 0)
            SetUserIcon(row, *user);
    }
}

void CStudentListCtrl::RefreshUserIds(std::span<const uint32_t> ids)
{
    const auto roster = m_env.m_userList.Snapshot();
    std::vector<UserPtr> users;
    for (uint32_t id : ids) {
        if (UserPtr user = roster->FindUser(id))
            users.push_back(std::move(user));
    }
    RefreshUsers(users);
}

void CStudentListCtrl::SetUserIcon(int row, const UserRecord& user)
{
    QStandardItem* item = m_model->item(row, 0);
    if (!item)
        return;
    const int image = m_reportView ? ReportPictureIndex(user) : IconPictureIndex(user);
    const uint32_t status = StatusSlots(user);
    // Unchanged data emits nothing, so only a row that really changed is redrawn.
    if (item->data(kImageRole).toInt() != image || !item->data(kImageRole).isValid()) {
        item->setData(image, kImageRole);
        ApplyRowPicture(row);
    }
    if (item->data(kStatusRole).toUInt() != status)
        item->setData(status, kStatusRole);
}

void CStudentListCtrl::ApplyRowPicture(int row)
{
    QStandardItem* item = m_model->item(row, 0);
    if (!item)
        return;
    const int image = item->data(kImageRole).toInt();
    // The icon view's style drawing takes the decoration; the report view draws its own picture.
    if (m_reportView)
        item->setData(QVariant(), Qt::DecorationRole);
    else
        item->setData(QPixmap::fromImage(LargePicture(image)), Qt::DecorationRole);
}

void CStudentListCtrl::RefreshAllRows()
{
    std::vector<UserPtr> all;
    GetAllUsers(all);
    RefreshUsers(all);
    // Each row shows the picture of the list that belongs to the view.
    for (int row = 0; row < m_model->rowCount(); ++row)
        ApplyRowPicture(row);
}

int CStudentListCtrl::FindUserRow(uint32_t userId) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const std::optional<uint32_t> id = UserIdOfRow(row);
        if (id && *id == userId)
            return row;
    }
    return -1;
}

std::optional<uint32_t> CStudentListCtrl::UserIdOfRow(int row) const
{
    const QStandardItem* item = m_model->item(row, 0);
    if (!item)
        return std::nullopt;
    const QVariant id = item->data(kListUserIdRole);
    bool ok = false;
    const uint32_t value = id.toUInt(&ok);
    if (!id.isValid() || !ok)
        return std::nullopt;
    return value;
}

void CStudentListCtrl::SelectRows(std::span<const int> rows)
{
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex index = m_model->index(row, 0);
        if (index.isValid())
            selection.select(index, index);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// ---- selection queries ----

std::vector<int> CStudentListCtrl::SelectedRows() const
{
    // The views select the name column only; a row counts as selected when its name is.
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (index.column() == 0)
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool CStudentListCtrl::IsAllSelected() const
{
    const std::vector<int> rows = SelectedRows();
    return !rows.empty() && rows.front() == 0 && !UserIdOfRow(0);
}

int CStudentListCtrl::GetAllUsers(std::vector<UserPtr>& out) const
{
    out = m_env.m_userList.Snapshot()->Users();
    return static_cast<int>(out.size());
}

int CStudentListCtrl::GetAllUserIds(std::vector<uint32_t>& out) const
{
    out.clear();
    for (const UserPtr& user : m_env.m_userList.Snapshot()->Users())
        out.push_back(user->id);
    return static_cast<int>(out.size());
}

int CStudentListCtrl::GetSelectedUsers(std::vector<UserPtr>& out) const
{
    out.clear();
    const auto roster = m_env.m_userList.Snapshot();
    for (int row : SelectedRows()) {
        const std::optional<uint32_t> id = UserIdOfRow(row);
        if (!id) {
            // "All member" stands for the whole roster, whatever else is selected.
            out = roster->Users();
            return static_cast<int>(out.size());
        }
        // A row whose member has already left the roster has no record to give.
        if (UserPtr user = roster->FindUser(*id))
            out.push_back(std::move(user));
    }
    return static_cast<int>(out.size());
}

int CStudentListCtrl::GetSelectedUserIds(std::vector<uint32_t>& out) const
{
    std::vector<UserPtr> users;
    GetSelectedUsers(users);
    out.clear();
    for (const UserPtr& user : users)
        out.push_back(user->id);
    return static_cast<int>(out.size());
}

// ---- view and order ----

void CStudentListCtrl::ApplyViewMode()
{
    if (m_reportView) {
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        setIconSize(QSize(kSmallCell, kSmallCell));
        setSpacing(0);
    } else {
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setIconSize(QSize(kLargeCell, kLargeCell));
        setSpacing(4);
    }
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWordWrap(false);
}

void CStudentListCtrl::SetIconView()
{
    m_reportView = false;
    ApplyViewMode();
    RefreshAllRows();
    viewport()->update();
}

void CStudentListCtrl::SetReportView()
{
    m_reportView = true;
    ApplyViewMode();
    RefreshAllRows();
    viewport()->update();
}

bool CStudentListCtrl::SortAscending(int column)
{
    if (column < 0 || column >= static_cast<int>(s_sortAscending.size()))
        return true;
    return s_sortAscending[static_cast<size_t>(column)];
}

void CStudentListCtrl::SortByName()
{
    ListSortPins pins;
    if (m_env.m_teacher.id != 0)
        pins.teacherId = m_env.m_teacher.id;
    pins.ownId = m_env.m_self.id;
    CListSorter sorter(m_model, 0, pins);
    sorter.Sort(s_sortAscending[0]);
    s_sortAscending[0] = !s_sortAscending[0];
}

void CStudentListCtrl::ChooseBackColor()
{
    const uint32_t stored = m_env.SeatColor;
    const QColor initial(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(initial, this);
    if (!chosen.isValid())
        return;
    m_env.SeatColor = static_cast<uint32_t>(chosen.red()) | static_cast<uint32_t>(chosen.green()) << 8 |
                      static_cast<uint32_t>(chosen.blue()) << 16;
    viewport()->update();
}

// ---- painting ----

void CStudentListCtrl::PaintBackground(QPainter& painter)
{
    const QRect area = viewport()->rect();
    // The seat pane's picture, placed so that the list looks cut into the pane (the pane is the
    // parent of the page frame that holds the list).
    QWidget* frame = parentWidget();
    QWidget* pane = frame ? frame->parentWidget() : nullptr;
    if (!m_env.m_listCold.isNull() && pane) {
        const QPoint origin = viewport()->mapTo(pane, QPoint(0, 0));
        painter.drawImage(QPoint(0, 0), m_env.m_listCold, QRect(origin, area.size()));
    } else {
        painter.fillRect(area, Qt::white);
    }
    const int ownRow = FindUserRow(m_env.m_self.id);
    if (ownRow < 0)
        return;
    QRect band = visualRect(m_model->index(ownRow, 0));
    if (band.isEmpty())
        return;
    band.setWidth(m_env.m_listRect.width());
    if (band.width() <= 0)
        return;
    painter.fillRect(band, kOwnRowColour);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(band.adjusted(0, 0, -1, -1));
}

void CStudentListCtrl::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        PaintBackground(painter);
    }
    QListView::paintEvent(event);
}

// ---- commands ----

CMessageTarget* CStudentListCtrl::CommandTarget() const
{
    if (m_commandTarget)
        return m_commandTarget;
    return g_pMainFrame;
}

std::unique_ptr<QMenu> CStudentListCtrl::BuildContextMenu()
{
    std::vector<UserPtr> selected;
    const int n = GetSelectedUsers(selected);
    const uint32_t ownId = m_env.m_self.id;
    if (n == 1 && selected[0]->id == ownId)
        return nullptr;

    const uint32_t ownRole = m_env.m_self.role;
    const bool teacherSide = m_env.IsTeacher();
    int position = -1;
    if (n == 0) {
        position = PopupNothing;
    } else if (teacherSide && n >= 2) {
        position = PopupTeacherMultiple;
    } else if (!teacherSide && n >= 2) {
        return nullptr; // position 4 is a plain item, not a popup
    } else if (teacherSide) {
        const UserRecord& member = *selected[0];
        if (!member.IsTeacherRole())
            position = PopupTeacherStudent;
        else if (ownRole == UserRoleTeacher)
            position = PopupTeacherAssistant;
        else
            position = member.id == kCastComputerId ? PopupAssistantCast : PopupAssistantTeacher;
    } else {
        position = selected[0]->id == m_env.m_teacher.id ? PopupStudentTeacher : PopupStudentStudent;
    }

    std::unique_ptr<QMenu> menu = BuildPopup(position, this);
    if (!menu)
        return nullptr;

    const bool assistantLimited = ownRole == UserRoleAssistant && m_env.m_teacher.id != 0 &&
                                  !(m_env.m_assistantPowers.load() & AssistantPowerControl);
    const bool teacherDelegated = ownRole == UserRoleTeacher && m_env.m_assistant.id != 0 &&
                                  (m_env.m_assistantPowers.load() & AssistantPowerControl);
    if (position == PopupTeacherStudent || position == PopupStudentTeacher || position == PopupStudentStudent) {
        if (m_env.m_screenCastKind.load() != kScreenCastBroadcast)
            RemoveCommand(menu.get(), kCmdShareProgram);
    }
    if (position == PopupTeacherStudent) {
        if (assistantLimited) {
            RemoveCommand(menu.get(), kCmdAuthorizeRecordOne);
            RemoveCommand(menu.get(), kCmdAuthorizeBoardOne);
            RemoveFromEnd(menu.get(), 3); // "Remote setting"
        } else if (teacherDelegated) {
            RemoveFromEnd(menu.get(), 3);
        }
    }
    if (position == PopupTeacherMultiple && (assistantLimited || teacherDelegated))
        RemoveFromEnd(menu.get(), 2); // "Remote control"
    if (position == PopupNothing && !teacherSide) {
        RemoveCommand(menu.get(), kCmdStartClass);
        RemoveCommand(menu.get(), kCmdStopClass);
        RemoveCommand(menu.get(), kCmdSetClassInfo);
        RemoveFromEnd(menu.get(), static_cast<int>(menu->actions().size())); // the separator now first
    }
    // A message goes to the selected members (the whole class with "All member").
    if (position != PopupNothing) {
        menu->addSeparator();
        AddCommand(menu.get(), "Send message", kCmdSendMessage);
        // A private talk is asked of one member.
        if (n == 1 && position != PopupAssistantCast)
            AddCommand(menu.get(), "Dialog", kCmdPrivateTalk);
    }
    // The teacher side distributes files from the menu of the whole class; the command itself checks
    // for the speaker.
    if (teacherSide && (position == PopupNothing || position == PopupTeacherMultiple)) {
        menu->addSeparator();
        AddCommand(menu.get(), "Send file", kCmdSendFile);
    }

    if (position == PopupNothing) {
        if (teacherSide) {
            menu->addSeparator();
            AddScoreCommands(menu.get());
        }
        menu->addSeparator();
        AddCommand(menu.get(), "Big icon", kCmdBigIcon);
        AddCommand(menu.get(), "Report list", kCmdReportList);
        AddCommand(menu.get(), "Set background color", kCmdSetBackColor);
    }

    LangTranslateMenu(menu.get());
    // Translation leaves every item unchecked, so the check mark goes on afterwards.
    if (position == PopupTeacherStudent) {
        if (QAction* tutor = FindCommand(menu.get(), kCmdRemoteTutor))
            tutor->setChecked(static_cast<int32_t>(selected[0]->id) == m_env.m_tutorPartner.load());
        if (QAction* share = FindCommand(menu.get(), kCmdShareProgram)) {
            share->setCheckable(true);
            share->setChecked(static_cast<int32_t>(selected[0]->id) == m_env.m_shareTarget.load());
        }
    }
    for (const auto& updater : m_menuUpdaters)
        updater(*menu);
    return menu;
}

void CStudentListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard)
        at = mapToGlobal(QPoint(5, 5));
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    event->accept();
    if (!menu)
        return;
    QAction* chosen = menu->exec(at);
    if (!chosen || chosen->menu())
        return;
    const UINT id = chosen->data().toUInt();
    if (id == 0 || id == kCmdStudentMultiple)
        return;
    if (CMessageTarget* target = CommandTarget())
        target->PostCommand(id);
}

void CStudentListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const std::vector<int> rows = SelectedRows();
    if (!rows.empty()) {
        const std::optional<uint32_t> id = UserIdOfRow(rows.front());
        if (id && *id != m_env.m_self.id) {
            if (CMessageTarget* target = CommandTarget())
                target->SendMessage(WM_COMMAND, kCmdMonitorVideo);
        }
    }
    QListView::mouseDoubleClickEvent(event);
}
