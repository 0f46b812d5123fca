#include "board/LumivarentaView.h"

#include "board/DrawCanvasWnd.h"
#include "board/DrawToolDlg.h"
#include "board/DrawingFile.h"
#include "board/VExplorer.h"
#include "controls/HScrollHideWnd.h"
#include "core/services/FrameServices.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QShortcut>
#include <QTabBar>

#include <algorithm>
#include <cctype>

namespace {

constexpr int kDefaultBarHeight = 34;

// A plain window standing in for a display that its subsystem does not provide.
QWidget* PlainDisplay(QWidget* parent, const char* name, QColor colour)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

CLumivarentaView::CLumivarentaView(CClientEnv& env, CNetLinkWnd& link, QWidget* parent,
                                   std::unique_ptr<IPageSyncHost> pageSyncHost)
    : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("LumivarentaView"));

    // The course page: a holder with the page view inside.
    m_webHolder = new QFrame(this);
    m_webHolder->setObjectName(QStringLiteral("WebHolder"));
    m_webHolder->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_webHolder->hide();
    if (!pageSyncHost)
        pageSyncHost = MakeClientPageSyncHost(&env, link);
    auto explorer = std::make_unique<CVExplorer>(m_webHolder, std::move(pageSyncHost));
    m_pageView = explorer.get();
    m_explorerWidget = explorer.get();
    m_explorerWidget->installEventFilter(this);
    m_explorer = std::move(explorer);

    // The screen view of a broadcast.
    m_screen = MediaServices().CreateScreenWnd(this);
    m_screenWidget = m_screen ? m_screen->Widget() : nullptr;
    if (!m_screenWidget)
        m_screenWidget = PlainDisplay(this, "ScreenView", Qt::black);
    m_screenWidget->setParent(this);
    m_screenWidget->hide();

    // The whiteboard in its frame, above the page tabs.
    m_tabArea = new QWidget(this);
    m_tabArea->setObjectName(QStringLiteral("PageTabs"));
    m_frame = new CHScrollHideWnd(m_tabArea);
    m_frame->setObjectName(QStringLiteral("BoardFrame"));
    m_canvas = new CDrawCanvasWnd(env, link);
    m_canvas->Create(m_frame, QRect());
    m_frame->SetHostedWnd(m_canvas);
    m_canvas->SetPageSelector([this](uint32_t page) { SelectPage(page); });
    m_canvas->SetCommandTarget(this);
    m_tabs = new QTabBar(m_tabArea);
    m_tabs->setObjectName(QStringLiteral("PageTabBar"));
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    for (int i = 0; i < kPageCount; ++i)
        m_tabs->addTab(QString::number(i + 1));
    m_tabs->setCurrentIndex(0);
    connect(m_tabs, &QTabBar::currentChanged, this, &CLumivarentaView::OnTabChanged);

    // The button bar on top.
    m_buttonBar = CreateWorkAreaBar(env, this);

    if (env.ShowWebFirst) {
        m_tabArea->hide();
        m_webHolder->show();
    }

    // The framework's print accelerator.
    auto* print = new QShortcut(QKeySequence::Print, this);
    print->setContext(Qt::WidgetWithChildrenShortcut);
    connect(print, &QShortcut::activated, this, [this] { OnPrint(ID_FILE_PRINT); });
    // Every key of the window passes here first (the screen view's remote control).
    qApp->installEventFilter(this);
}

CLumivarentaView::~CLumivarentaView()
{
    ReleaseWorkAreaBar(m_buttonBar);
    // The canvas takes its tools panel with it before the other children go.
    delete m_frame;
}

QWidget* CLumivarentaView::ButtonBar() const
{
    return m_buttonBar ? m_buttonBar->Widget() : nullptr;
}

QWidget* CLumivarentaView::WebHolder() const
{
    return m_webHolder;
}

IDrawCanvasWnd* CLumivarentaView::Canvas()
{
    return m_canvas;
}

void CLumivarentaView::ShowPageView(bool show)
{
    m_webHolder->setVisible(show);
    m_pageView->OnPaneShown(show);
}

void CLumivarentaView::ShowPageTabs(bool show)
{
    m_tabArea->setVisible(show);
}

void CLumivarentaView::ShowScreenView(bool show)
{
    m_screenWidget->setVisible(show);
}

void CLumivarentaView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut(event->size().width(), event->size().height());
}

void CLumivarentaView::LayOut(int cx, int cy)
{
    const int barHeight =
        m_buttonBar && m_buttonBar->NormalHeight() > 0 ? m_buttonBar->NormalHeight() : kDefaultBarHeight;
    if (m_buttonBar)
        m_buttonBar->Widget()->setGeometry(0, 0, cx, barHeight);
    const int y0 = barHeight - 2;
    const int h = std::max(0, cy - y0);
    m_webHolder->setGeometry(0, y0, cx, h);
    m_screenWidget->setGeometry(0, y0, cx, h);

    if (!m_canvas->ToolsDialog())
        m_canvas->CreateToolsDialog(this);
    CDrawToolDlg* tools = m_canvas->ToolsDialog();
    const int t = tools ? tools->FullHeight() : 0;
    if (!m_env.AutoHideTools) {
        m_tabArea->setGeometry(0, y0, cx, std::max(0, h - t));
        if (tools)
            tools->setGeometry(0, y0 + h - t, cx, t);
    } else {
        // The panel lies over the bottom of the board and folds away while unused.
        m_tabArea->setGeometry(0, y0, cx, h);
        if (tools && !tools->IsCollapsed())
            tools->setGeometry(0, y0 + h - t, cx, t);
    }
    if (tools)
        tools->raise();
    const int tabHeight = m_tabs->sizeHint().height();
    const QSize area = m_tabArea->size();
    m_frame->setGeometry(0, 0, area.width(), std::max(0, area.height() - tabHeight));
    m_tabs->setGeometry(0, std::max(0, area.height() - tabHeight), area.width(), tabHeight);
    m_explorerWidget->setGeometry(-1, -1, cx, h);
    if (m_buttonBar)
        m_buttonBar->Widget()->raise();
}

void CLumivarentaView::OnTabChanged(int index)
{
    if (index < 0)
        return;
    m_canvas->SelectBoard(uint32_t(index));
    m_canvas->update();
    if (m_env.IsSpeaker())
        m_canvas->SendSelectBoard();
}

void CLumivarentaView::SelectPage(uint32_t page)
{
    // Showing a page that another member chose is no choice of this one: the class is not told.
    if (page < uint32_t(m_tabs->count())) {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(int(page));
    }
    m_canvas->SelectBoard(page);
}

bool CLumivarentaView::OnCommand(UINT id)
{
    switch (id) {
    case ID_BOARD_REFRESH:
        if (LangMessageBox(this, "Refresh ths white board?", "Information", MB_YESNO | MB_ICONQUESTION) == IDYES)
            m_canvas->SendMessage(WM_COMMAND, ID_BOARD_REFRESH, 0);
        return true;
    case ID_EDIT_PASTE:
        m_canvas->SendMessage(WM_COMMAND, ID_EDIT_PASTE, 0);
        return true;
    case ID_FILE_OPEN:
        OnOpen();
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
    case ID_FILE_PRINT_PREVIEW:
        OnPrint(id);
        return true;
    default:
        // The main frame's browser commands act on the course page view.
        return m_pageView && m_pageView->OnBrowserCommand(id);
    }
}

LRESULT CLumivarentaView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_OPENBOARDFILE) {
        if (auto* path = dynamic_cast<CPayloadOf<std::string>*>(payload))
            m_canvas->OpenDrawing(path->value);
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

std::string CLumivarentaView::ChooseFile()
{
    if (m_chooseFile)
        return m_chooseFile();
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenBoardFile"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("VavoZe(*.vgp)"), QStringLiteral("BmpFiles(*.bmp *.jpg *.gif)")});
    dialog.setDefaultSuffix(QStringLiteral("vgp"));
    if (RunModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    return dialog.selectedFiles().first().toStdString();
}

bool CLumivarentaView::OpenFile(const std::string& path)
{
    const std::string lower = Lower(path);
    const size_t vgp = lower.find(".vgp");
    bool opened = false;
    if (vgp != std::string::npos && vgp + 4 == lower.size()) {
        opened = m_canvas->OpenDrawing(path);
        if (opened && m_canvas->ToolsDialog())
            m_canvas->ToolsDialog()->SetDrawingName(path, ReadDrawingName(path));
    } else {
        opened = m_canvas->InsertImageFile(path);
    }
    if (!opened)
        LangMessageBox(this, "Failed to open the file!", "Error", MB_OK | MB_ICONERROR);
    return opened;
}

void CLumivarentaView::OnOpen()
{
    const std::string path = ChooseFile();
    if (!path.empty())
        OpenFile(path);
}

bool CLumivarentaView::ChoosePrinter(QPrinter& printer)
{
    if (m_choosePrinter)
        return m_choosePrinter(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintBoard"));
    return RunModalDialog(dialog) == QDialog::Accepted;
}

void CLumivarentaView::OnPrint(UINT id)
{
    QPrinter printer(QPrinter::HighResolution);
    // The page is wider than high.
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("Whiteboard %1").arg(m_canvas->GetPage() + 1));
    if (id == ID_FILE_PRINT_PREVIEW) {
        QPrintPreviewDialog preview(&printer, this);
        preview.setObjectName(QStringLiteral("PrintBoardPreview"));
        connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintBoardPage(*p); });
        RunModalDialog(preview);
        return;
    }
    if (id == ID_FILE_PRINT && !ChoosePrinter(printer))
        return;
    if (!PrintBoardPage(printer))
        LangMessageBox(this, "The white board could not be printed.", "Error", MB_OK | MB_ICONERROR);
}

bool CLumivarentaView::PrintBoardPage(QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QImage& page = m_canvas->Board().BackBitmap();
    const QRect area = painter.viewport();
    const QSize size = page.size().scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(area.topLeft(), size), page);
    return painter.end();
}

bool CLumivarentaView::event(QEvent* event)
{
    // System keys that no window inside took stop here (no menu, no window command).
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) || key->key() == Qt::Key_Alt || key->key() == Qt::Key_F10) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CLumivarentaView::ForwardKeyToScreen(QObject* receiver, QKeyEvent* key)
{
    if (!m_screen || !receiver->isWidgetType())
        return;
    // A release goes wherever its press went, and only once.
    if (key->type() == QEvent::KeyRelease) {
        if (!key->isAutoRepeat() && m_keysDown.erase(key->key()))
            m_screen->ForwardInput(key);
        return;
    }
    // Alt+F4 never reaches a controlled machine.
    if (!m_screenWidget->isVisible() || (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)))
        return;
    const QWidget* focus = QApplication::focusWidget();
    const auto inView = [this](const QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    // The screen view's own handlers send what it is given.
    if (focus && (focus == m_screenWidget || m_screenWidget->isAncestorOf(focus)))
        return;
    // A key travels from the focus window up its parents while they ignore it: it is passed on
    // once, when it reaches its first window in the work area, or the top window when it was
    // typed into no window that takes it.
    const bool first = inView(focus) ? receiver == focus : receiver == window();
    if (!first)
        return;
    m_keysDown.insert(key->key());
    m_screen->ForwardInput(key);
}

bool CLumivarentaView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        ForwardKeyToScreen(watched, static_cast<QKeyEvent*>(event));
        return QWidget::eventFilter(watched, event);
    }
    // Under master control a student gets no context menu in the course page.
    if (watched == m_explorerWidget && m_env.m_masterMode.load() && m_env.m_self.role == UserRoleStudent &&
        m_webHolder->isVisible()) {
        if (event->type() == QEvent::ContextMenu)
            return true;
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
