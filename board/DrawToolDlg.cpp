#include "board/DrawToolDlg.h"

#include "board/DrawBoard.h"
#include "board/DrawCanvasWnd.h"
#include "board/DrawPainting.h"
#include "board/DrawToolImages.h"
#include "board/WhiteboardRights.h"
#include "controls/ColourPicker.h"
#include "controls/ImageComboBox.h"
#include "controls/ToolBarCtrl.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"

#include "ui_DrawToolDlg.h"

#include <QCursor>
#include <QFontDialog>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QToolTip>

namespace {

constexpr size_t kToolTipChars = 80;

const char* CommandText(UINT id)
{
    switch (id) {
    case ID_DRAW_OBJECT:
        return "Object";
    case ID_DRAW_DELETE:
        return "Delete";
    case ID_DRAW_PENCIL:
        return "Pencil";
    case ID_DRAW_LINE:
        return "Line";
    case ID_DRAW_RECT:
        return "Rectangle";
    case ID_DRAW_ROUNDRECT:
        return "Round rectangle";
    case ID_DRAW_CIRCLE:
        return "Circle";
    case ID_DRAW_ELLIPSE:
        return "Ellipse";
    case ID_DRAW_TEXT:
        return "Text";
    case ID_BOARD_REFRESH:
        return "Refresh";
    case ID_BOARD_FONT:
        return "Font";
    case ID_EDIT_PASTE:
        return "Paste";
    case ID_FILE_OPEN:
        return "Open";
    default:
        return "";
    }
}

} // namespace

CDrawToolDlg::CDrawToolDlg(CDrawCanvasWnd& canvas) : m_canvas(canvas), m_ui(std::make_unique<Ui::DrawToolDlg>()) {}

CDrawToolDlg::~CDrawToolDlg() = default;

CColourPicker* CDrawToolDlg::PenColour() const
{
    return m_ui->penColour;
}
CColourPicker* CDrawToolDlg::FillColour() const
{
    return m_ui->fillColour;
}
CImageComboBox* CDrawToolDlg::WidthCombo() const
{
    return m_ui->widthCombo;
}
CImageComboBox* CDrawToolDlg::PenStyleCombo() const
{
    return m_ui->penStyleCombo;
}
CImageComboBox* CDrawToolDlg::FillCombo() const
{
    return m_ui->fillCombo;
}
CImageComboBox* CDrawToolDlg::ToolCombo() const
{
    return m_ui->toolCombo;
}

bool CDrawToolDlg::Create(QWidget* parent, CDrawBoard* board)
{
    if (!parent || !board)
        return false;
    m_board = board;
    m_parent = parent;
    setParent(parent, Qt::Widget);
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("DrawToolDlg"));
    InitDialog();
    show();
    return true;
}

void CDrawToolDlg::InitDialog()
{
    LangTranslateWindow(this, true);
    m_selectMode = false;
    setMouseTracking(true);

    m_widthImages.Create(PenWidthImages(), kComboImageWidth, kToolImageMask);
    m_styleImages.Create(PenStyleImages(), kComboImageWidth, kToolImageMask);
    m_fillImages.Create(FillStyleImages(), kComboImageWidth, kToolImageMask);
    m_toolImages.Create(ShapeToolImages(), kToolImageWidth, kToolImageMask);
    const struct
    {
        CImageComboBox* combo;
        const CImageList* images;
        int items;
    } combos[] = {
        {WidthCombo(), &m_widthImages, 5},
        {PenStyleCombo(), &m_styleImages, 5},
        {FillCombo(), &m_fillImages, 8},
        {ToolCombo(), &m_toolImages, 8},
    };
    for (const auto& c : combos) {
        c.combo->SetImageList(c.images);
        for (int i = 0; i < c.items; ++i)
            c.combo->AddItem(i);
    }
    PenColour()->SetControlId(int(IDC_PEN_COLOUR));
    FillColour()->SetControlId(int(IDC_FILL_COLOUR));
    connect(WidthCombo(), &QComboBox::activated, this, &CDrawToolDlg::OnWidthChanged);
    connect(PenStyleCombo(), &QComboBox::activated, this, &CDrawToolDlg::OnPenStyleChanged);
    connect(FillCombo(), &QComboBox::activated, this, &CDrawToolDlg::OnFillChanged);
    connect(ToolCombo(), &QComboBox::activated, this, &CDrawToolDlg::OnToolChanged);

    // The toolbar where its placeholder is.
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("DrawToolBar"));
    ToolBarResource resource;
    resource.buttonWidth = kToolButtonWidth;
    resource.buttonHeight = kToolButtonHeight;
    resource.commandIds = {uint16_t(ID_DRAW_OBJECT), uint16_t(ID_BOARD_REFRESH), uint16_t(ID_BOARD_FONT),
                           uint16_t(ID_EDIT_PASTE), uint16_t(ID_FILE_OPEN)};
    const QPoint at = m_ui->toolBarPlace->geometry().topLeft();
    m_ui->toolBarPlace->hide();
    CImageList buttons;
    buttons.Create(ToolBarImages(), kToolButtonWidth, kToolImageMask);
    QImage strip(kToolButtonWidth * buttons.GetImageCount(), kToolButtonHeight, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    {
        QPainter p(&strip);
        for (int i = 0; i < buttons.GetImageCount(); ++i)
            buttons.Draw(p, i, QPoint(i * kToolButtonWidth, 0), false);
    }
    CreateToolBarCtrl(this, m_toolBar, resource, at.x(), at.y(), QPixmap::fromImage(strip));
    m_toolBar->setStyleSheet(QStringLiteral("QToolBar { border: 0px; spacing: 1px; }"));
    m_toolBar->setGeometry(at.x(), 0, m_toolBar->sizeHint().width(), height());
    if (QAction* object = ToolAction(ID_DRAW_OBJECT)) {
        object->setCheckable(true);
        object->setChecked(m_board->m_tool == ID_DRAW_OBJECT);
    }
    m_toolBar->installEventFilter(this);

    m_fullRect = geometry();
    SetTimer(kAutoHideTimer, kAutoHideMs);

    WidthCombo()->setCurrentIndex(0);
    PenStyleCombo()->setCurrentIndex(0);
    ToolCombo()->setCurrentIndex(1);
    FillCombo()->setCurrentIndex(0);
    PenColour()->SetColour(0);
    FillColour()->SetColour(0xFF0000);
}

QAction* CDrawToolDlg::ToolAction(UINT id) const
{
    if (!m_toolBar)
        return nullptr;
    for (QAction* action : m_toolBar->actions())
        if (action->data().toUInt() == id)
            return action;
    return nullptr;
}

void CDrawToolDlg::ApplyStyle()
{
    m_canvas.SendMessage(WM_COMMAND, ID_BOARD_APPLY_STYLE, 0);
}

LRESULT CDrawToolDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg != WM_COLOURPICKED)
        return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
    const auto colour = COLORREF(wParam);
    if (UINT(lParam) == IDC_PEN_COLOUR && colour != m_board->m_style.penColour) {
        m_board->m_style.penColour = colour;
        ApplyStyle();
    } else if (UINT(lParam) == IDC_FILL_COLOUR && colour != m_board->m_style.fillColour) {
        m_board->m_style.fillColour = colour;
        ApplyStyle();
    }
    return 0;
}

void CDrawToolDlg::OnWidthChanged(int index)
{
    if (index < 0 || size_t(index) >= kWidths.size())
        return;
    m_board->m_style.width = kWidths[size_t(index)];
    // A wide pen is always solid.
    if (m_board->m_style.width != 1) {
        m_board->m_style.penStyle = kPenSolid;
        PenStyleCombo()->setCurrentIndex(0);
    }
    ApplyStyle();
}

void CDrawToolDlg::OnPenStyleChanged(int index)
{
    if (index < 0 || size_t(index) >= kPenStyles.size())
        return;
    m_board->m_style.penStyle = kPenStyles[size_t(index)];
    // A styled pen is always thin.
    if (m_board->m_style.penStyle != kPenSolid) {
        m_board->m_style.width = 1;
        WidthCombo()->setCurrentIndex(0);
    }
    ApplyStyle();
}

void CDrawToolDlg::OnFillChanged(int index)
{
    if (index < 0 || size_t(index) >= kFillStyles.size())
        return;
    m_board->m_style.fillStyle = kFillStyles[size_t(index)];
    ApplyStyle();
}

void CDrawToolDlg::OnToolChanged(int index)
{
    if (index < 0)
        return;
    m_board->m_tool = ID_DRAW_DELETE + UINT(index);
    m_selectMode = false;
    ShowSelectionMode();
}

void CDrawToolDlg::ShowSelectionMode()
{
    if (QAction* object = ToolAction(ID_DRAW_OBJECT))
        object->setChecked(m_selectMode);
}

bool CDrawToolDlg::OnCommand(UINT id)
{
    switch (id) {
    case IDOK:
    case IDCANCEL:
        return true;
    case ID_DRAW_OBJECT:
        m_selectMode = !m_selectMode;
        m_board->m_tool =
            m_selectMode ? ID_DRAW_OBJECT : ID_DRAW_DELETE + UINT(std::max(0, ToolCombo()->currentIndex()));
        ShowSelectionMode();
        return true;
    case ID_BOARD_FONT:
        OnFont();
        return true;
    case ID_BOARD_REFRESH:
    case ID_EDIT_PASTE:
    case ID_FILE_OPEN:
        if (CanDrawOnWhiteboard(m_canvas.Env()))
            if (auto* view = dynamic_cast<CMessageTarget*>(m_parent))
                view->SendMessage(WM_COMMAND, id, 0);
        return true;
    default:
        return false;
    }
}

void CDrawToolDlg::OnFont()
{
    if (!CanDrawOnWhiteboard(m_canvas.Env()))
        return;
    QFontDialog dialog(FontFromLogFont(m_board->m_style.font), this);
    dialog.setObjectName(QStringLiteral("BoardFontDialog"));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    dialog.setOption(QFontDialog::ScalableFonts);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    m_board->m_style.font = LogFontFromFont(dialog.currentFont(), m_board->m_style.font);
    ApplyStyle();
}

QString CDrawToolDlg::ToolTipText(UINT id) const
{
    std::string text = LangString(CommandText(id));
    const CClientEnv& env = m_canvas.Env();
    if (env.m_masterMode.load() && env.m_self.role == UserRoleStudent)
        text += "----" + LangString("Adminstrator mode,can not draw");
    QString shown = QString::fromStdString(text);
    if (size_t(shown.size()) > kToolTipChars)
        shown.truncate(int(kToolTipChars));
    return shown;
}

bool CDrawToolDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolBar && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (QAction* action = m_toolBar->actionAt(help->pos())) {
            QToolTip::showText(help->globalPos(), ToolTipText(action->data().toUInt()), m_toolBar);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- auto-hide ----

void CDrawToolDlg::OnTimer(UINT id)
{
    if (id == kAutoHideTimer)
        CheckAutoHide();
}

void CDrawToolDlg::CheckAutoHide()
{
    if (!m_canvas.Env().AutoHideTools || m_collapsed)
        return;
    const QRect window(mapToGlobal(QPoint(0, 0)), size());
    if (window.contains(QCursor::pos()))
        return;
    // Down to a strip of two pixels along the bottom edge.
    const QRect r = geometry();
    setGeometry(r.left(), r.top() + r.height() - 2, r.width(), 2);
    m_collapsed = true;
}

void CDrawToolDlg::Restore()
{
    const QRect r = geometry();
    const int bottom = r.top() + r.height();
    setGeometry(r.left(), bottom - m_fullRect.height(), r.width(), m_fullRect.height());
    m_collapsed = false;
}

void CDrawToolDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_collapsed)
        Restore();
    QDialog::mouseMoveEvent(event);
}
