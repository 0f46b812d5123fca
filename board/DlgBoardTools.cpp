#include "board/DlgBoardTools.h"

#include "board/ArrowGeometry.h"
#include "board/BoardCanvas.h"
#include "board/BoardWnd.h"
#include "core/settings/Language.h"

#include <QAction>
#include <QCloseEvent>
#include <QShowEvent>
#include <QFontDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int ID_PENCIL = 33200, ID_LINE = 33201, ID_ERASER = 33202, ID_FILLER = 33203, ID_TEXT = 33204;
constexpr int ID_ARROW = 33205, ID_RECTANGLE = 33206, ID_ROUNDRECT = 33207, ID_ELLIPSE = 33208;
constexpr int ID_FILLEDRECT = 33209, ID_FILLEDROUNDRECT = 33210, ID_FILLEDELLIPSE = 33211;
constexpr int ID_ALLOW_STUDENTS = 33212;
constexpr int ID_COLOUR_FIRST = 33220, ID_COLOUR_BLACK = 33220, ID_COLOUR_WHITE = 33221, ID_COLOUR_RED = 33225;
constexpr int ID_COLOUR_LAST = 33235, ID_COLOUR_BAR_LAST = 33231;
constexpr int ID_WIDTH1 = 33240, ID_WIDTH2 = 33241, ID_WIDTH3 = 33242, ID_DASH = 33243, ID_FONT = 33246;

struct ToolButton
{
    int id;
    const char* tip;
    const char* glyph;
};

// The tool bar's buttons, in order.
constexpr ToolButton kToolButtons[] = {
    {ID_PENCIL, "Pencil", "✎"},
    {ID_LINE, "Line", "╱"},
    {ID_ARROW, "Arrow", "➚"},
    {ID_ERASER, "Eraser", "⌫"},
    {ID_RECTANGLE, "Rectangle", "▭"},
    {ID_ROUNDRECT, "Round rectangle", "▢"},
    {ID_ELLIPSE, "Ellipse", "◯"},
    {ID_ANNOTATION_REFRESH, "Refresh", "↺"},
    {ID_FILLEDRECT, "Filled rectangle", "▬"},
    {ID_FILLEDROUNDRECT, "Filled round rectangle", "▣"},
    {ID_FILLEDELLIPSE, "Filled ellipse", "●"},
    {ID_FILLER, "Filler", "◈"},
    {ID_WIDTH1, "1Line width", "1"},
    {ID_WIDTH2, "2line width", "2"},
    {ID_WIDTH3, "3line width", "3"},
    {ID_DASH, "Dash", "┄"},
    {ID_ANNOTATION_BLACKBOARD, "Blackboard", "■"},
    {ID_ANNOTATION_WHITEBOARD, "Whiteboard", "□"},
    {ID_TEXT, "Text", "A"},
    {ID_FONT, "Font", "F"},
};

constexpr uint32_t kColours[] = {0x000000, 0xFFFFFF, 0x808080, 0xC0C0C0, 0x000080, 0x0000FF, 0x008080, 0x00FFFF,
                                 0x008000, 0x00FF00, 0x808000, 0xFFFF00, 0x800000, 0xFF0000, 0x800080, 0xFF00FF};

int ToolOfCommand(int id)
{
    switch (id) {
    case ID_PENCIL:
        return BoardToolPencil;
    case ID_LINE:
        return BoardToolLine;
    case ID_ERASER:
        return BoardToolEraser;
    case ID_FILLER:
        return BoardToolFiller;
    case ID_TEXT:
        return BoardToolText;
    case ID_ARROW:
        return BoardToolArrow;
    case ID_RECTANGLE:
        return BoardToolRectangle;
    case ID_ROUNDRECT:
        return BoardToolRoundRect;
    case ID_ELLIPSE:
        return BoardToolEllipse;
    case ID_FILLEDRECT:
        return BoardToolFilledRect;
    case ID_FILLEDROUNDRECT:
        return BoardToolFilledRoundRect;
    case ID_FILLEDELLIPSE:
        return BoardToolFilledEllipse;
    default:
        return 0;
    }
}

// The glyph in the colour of the panel's button texts, which follow the skin's dialog colours.
QIcon GlyphIcon(const char* glyph, const QColor& ink)
{
    QPixmap pixmap(16, 15);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(ink);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(glyph));
    return QIcon(pixmap);
}

QIcon SwatchIcon(uint32_t colour)
{
    QPixmap pixmap(16, 15);
    pixmap.fill(ColourOf(colour));
    QPainter p(&pixmap);
    p.setPen(Qt::gray);
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

CDlgBoardTools::CDlgBoardTools(CBoardWnd* board, QWidget* host, CBoardCanvas* canvas, int interactive)
    : QDialog(board, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      m_canvas(canvas), m_interactive(interactive), m_board(board), m_host(host)
{
    setObjectName(QStringLiteral("DlgBoardTools"));
    setWindowTitle(QStringLiteral("Zerizad-evavev"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_tools = new QToolBar(this);
    m_colours = new QToolBar(this);
    for (QToolBar* bar : {m_tools, m_colours}) {
        bar->setIconSize(QSize(16, 15));
        bar->setOrientation(Qt::Horizontal);
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Five buttons a row, as the panel's narrow bars wrap them.
    auto* toolRows = new QVBoxLayout;
    QToolBar* row = nullptr;
    int n = 0;
    for (const ToolButton& b : kToolButtons) {
        if (n++ % 5 == 0) {
            row = new QToolBar(this);
            row->setIconSize(QSize(16, 15));
            toolRows->addWidget(row);
        }
        QAction* a = row->addAction(GlyphIcon(b.glyph, palette().color(QPalette::ButtonText)), LangQString(b.tip));
        a->setCheckable(true);
        const int id = b.id;
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_actions[id] = a;
    }
    auto* colourRows = new QVBoxLayout;
    for (int id = ID_COLOUR_FIRST; id <= ID_COLOUR_BAR_LAST; ++id) {
        if ((id - ID_COLOUR_FIRST) % 4 == 0) {
            row = new QToolBar(this);
            row->setIconSize(QSize(16, 15));
            colourRows->addWidget(row);
        }
        QAction* a = row->addAction(SwatchIcon(CommandColour(id)), QString());
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_actions[id] = a;
    }
    delete m_tools;
    delete m_colours;
    m_tools = m_colours = nullptr;
    layout->addLayout(toolRows);
    layout->addLayout(colourRows);
    // The one command without a button but with an id, for the panel of a board others may use.
    auto* allow = new QAction(LangQString("Allow student used"), this);
    allow->setCheckable(true);
    allow->setEnabled(interactive != 0);
    m_actions[ID_ALLOW_STUDENTS] = allow;

    CheckInGroup(ID_COLOUR_RED, ID_COLOUR_FIRST, ID_COLOUR_LAST);
    CheckInGroup(ID_PENCIL, ID_PENCIL, ID_FILLEDELLIPSE);
    CheckInGroup(ID_WIDTH2, ID_WIDTH1, ID_WIDTH3);
    adjustSize();
    PlaceInCorner();
    if (!interactive)
        hide();
    LangTranslateWindow(this, false);
}

uint32_t CDlgBoardTools::CommandColour(int id)
{
    return id >= ID_COLOUR_FIRST && id <= ID_COLOUR_LAST ? kColours[id - ID_COLOUR_FIRST] : 0;
}

QAction* CDlgBoardTools::Action(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CDlgBoardTools::IsChecked(int id) const
{
    QAction* a = Action(id);
    return a && a->isChecked();
}

void CDlgBoardTools::CheckInGroup(int id, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (QAction* a = Action(i))
            a->setChecked(i == id);
}

void CDlgBoardTools::OnCommand(int id)
{
    CBoardCanvas::State& s = m_canvas->GetState();
    if (const int tool = ToolOfCommand(id)) {
        s.tool = tool;
        CheckInGroup(id, ID_PENCIL, ID_FILLEDELLIPSE);
        m_canvas->SetToolCursor();
        return;
    }
    if (id >= ID_COLOUR_FIRST && id <= ID_COLOUR_LAST) {
        s.penColour = s.brushColour = CommandColour(id);
        CheckInGroup(id, ID_COLOUR_FIRST, ID_COLOUR_LAST);
        return;
    }
    switch (id) {
    case ID_WIDTH1:
        s.width = 1;
        CheckInGroup(id, ID_WIDTH1, ID_WIDTH3);
        break;
    case ID_WIDTH2:
    case ID_WIDTH3:
        s.width = id == ID_WIDTH2 ? 2 : 5;
        s.penStyle = 0;
        m_dashOn = 0;
        Action(ID_DASH)->setChecked(false);
        CheckInGroup(id, ID_WIDTH1, ID_WIDTH3);
        break;
    case ID_DASH:
        m_dashOn = !m_dashOn;
        if (m_dashOn) {
            s.width = 1;
            CheckInGroup(ID_WIDTH1, ID_WIDTH1, ID_WIDTH3);
            s.penStyle = 1;
        } else {
            s.penStyle = 0;
        }
        Action(ID_DASH)->setChecked(m_dashOn != 0);
        break;
    case ID_ANNOTATION_BLACKBOARD:
    case ID_ANNOTATION_WHITEBOARD: {
        const bool black = id == ID_ANNOTATION_BLACKBOARD;
        s.tool = BoardToolPencil;
        s.penColour = black ? 0xFFFFFF : 0x000000;
        s.brushColour = black ? 0x000000 : 0xFFFFFF;
        m_board->OnCommand(id);
        Action(id)->setChecked(false);
        OnCommand(black ? ID_COLOUR_WHITE : ID_COLOUR_BLACK);
        OnCommand(ID_PENCIL);
        break;
    }
    case ID_FONT: {
        Action(ID_FONT)->setChecked(false);
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, s.font.ToFont(), this, LangQString("Font"));
        if (ok)
            m_canvas->SetFont(BoardLogFont::FromFont(chosen));
        break;
    }
    case ID_ANNOTATION_REFRESH:
    case ID_ANNOTATION_UNDO:
    case ID_ANNOTATION_EXIT:
        if (QAction* a = Action(id))
            a->setChecked(false);
        m_board->OnCommand(id);
        break;
    case ID_ALLOW_STUDENTS: {
        m_allowStudents = !m_allowStudents;
        Action(ID_ALLOW_STUDENTS)->setChecked(m_allowStudents != 0);
        ByteWriter w(5);
        w.U8(BoardRecordAllowStudents).U32(uint32_t(m_allowStudents));
        m_board->EmitRecord(w.Buffer());
        break;
    }
    default:
        break;
    }
}

void CDlgBoardTools::PlaceInCorner()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.width() - frameGeometry().width(), g.height() - frameGeometry().height() - 25);
    }
}

void CDlgBoardTools::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    const QColor ink = palette().color(QPalette::ButtonText);
    for (const ToolButton& b : kToolButtons)
        if (const auto found = m_actions.find(b.id); found != m_actions.end())
            found->second->setIcon(GlyphIcon(b.glyph, ink));
}

void CDlgBoardTools::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The frame's size is known once the window is shown.
    if (!m_placed) {
        m_placed = true;
        PlaceInCorner();
        // A window manager adds its frame a moment later.
        QTimer::singleShot(200, this, [this] { PlaceInCorner(); });
    }
}

void CDlgBoardTools::closeEvent(QCloseEvent* event)
{
    event->ignore();
    m_board->OnCommand(ID_ANNOTATION_EXIT);
}
