#include "board/CourseTreeCtrl.h"

#include "board/DlgCourse.h"
#include "board/DlgCourseDir.h"
#include "board/PageSync.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/PathHelpers.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/framework/FilePath.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr char kDefaultList[] = "default.cwf";
constexpr char kUntitledList[] = "untiled.cwf";
constexpr char kListFilter[] = "Course files (*.cwf)|*.cwf||";
// An edited name of 32 or more bytes keeps its first 30.
constexpr size_t kEditedNameLimit = 32;
constexpr size_t kEditedNameKeep = 30;

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string TrimLeft(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

std::string EditedName(const std::string& name)
{
    if (name.size() < kEditedNameLimit)
        return name;
    return name.substr(0, Utf8PrefixLength(name, kEditedNameKeep));
}

QString ItemText(const std::string& name)
{
    return QString::fromUtf8(name.data(), int(name.size()));
}

// The text with its "%s" replaced by value (the value is never read as a format).
std::string Format(const std::string& text, const std::string& value)
{
    std::string out = text;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

// Icons of the root (normal, selected), a directory (closed, open) and the four course types.
std::array<QIcon, 8> MakeIcons(QStyle* style)
{
    return {style->standardIcon(QStyle::SP_DriveHDIcon),
            style->standardIcon(QStyle::SP_DriveHDIcon),
            style->standardIcon(QStyle::SP_DirClosedIcon),
            style->standardIcon(QStyle::SP_DirOpenIcon),
            style->standardIcon(QStyle::SP_DriveNetIcon),
            style->standardIcon(QStyle::SP_FileIcon),
            style->standardIcon(QStyle::SP_FileDialogContentsView),
            style->standardIcon(QStyle::SP_MessageBoxQuestion)};
}

} // namespace

bool DeletePackedCourseCopy(const std::string& receiveDir, const std::string& path)
{
    // The first tail of the path that names a received file is the course's own page.
    const std::string found = FindReceivedCopy(receiveDir, path);
    if (found.empty())
        return false;
    // The page's folder is the course's copy; the receive folder itself is never one.
    const fs::path folder = fs::path(found).parent_path();
    if (!IsBelowFolder(folder.string(), receiveDir))
        return false;
    DeleteDirectoryTree(folder.string());
    std::error_code ec;
    const fs::path packed = folder.string() + ".vmz";
    if (fs::is_regular_file(fs::symlink_status(packed, ec)) && IsBelowFolder(packed.string(), receiveDir))
        fs::remove(packed, ec);
    return true;
}

// ---- CCourseTreeCtrl ----

CCourseTreeCtrl::CCourseTreeCtrl(CClientEnv& env, QWidget* parent, std::unique_ptr<ICourseHost> host)
    : QTreeWidget(parent), m_env(env), m_host(host ? std::move(host) : MakeClientCourseHost())
{
    setObjectName(QStringLiteral("CourseTree"));
    setProperty("controlId", kControlId);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(true);
    // The pane's picture is the background, drawn by the tree itself.
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    m_icons = MakeIcons(style());
    LoadInitialList();
}

CCourseTreeCtrl::~CCourseTreeCtrl() = default;

std::string CCourseTreeCtrl::CourseFolder() const
{
    return m_env.m_programDir + "Courseware";
}

void CCourseTreeCtrl::LoadInitialList()
{
    const std::string fallback = CourseFolder() + "/" + kDefaultList;
    if (m_env.m_courseDir.empty() || !m_list.Load(m_env.m_courseDir)) {
        if (!m_list.Load(fallback)) {
            // A first start: the first change makes the list file.
            m_list.Clear();
            m_list.SetPath(fallback);
            MakeDirectoryPath(CourseFolder());
        }
    }
    ShowList(kDefaultList);
}

void CCourseTreeCtrl::SetRootText(const std::string& fileName)
{
    if (m_root)
        m_root->setText(0, LangQString("Course:") + QString::fromStdString(fileName));
}

void CCourseTreeCtrl::SetItemLook(QTreeWidgetItem* item, const CourseRecord& record)
{
    item->setText(0, ItemText(record.name));
    const size_t image = record.IsDirectory() ? 2 : 4 + std::min<uint32_t>(record.courseType, 3);
    item->setIcon(0, m_icons[image]);
}

QTreeWidgetItem* CCourseTreeCtrl::AddItem(QTreeWidgetItem* parent, const CourseRecord& record)
{
    auto* item = new QTreeWidgetItem(parent);
    item->setData(0, kIdRole, record.id);
    SetItemLook(item, record);
    return item;
}

void CCourseTreeCtrl::ShowList(const std::string& fileName)
{
    clear();
    m_found.clear();
    m_root = new QTreeWidgetItem(this);
    m_root->setIcon(0, m_icons[0]);
    SetRootText(fileName);
    // Depth first, every directory once: a parent stands before its children, cycles are cut.
    std::vector<size_t> order;
    CollectSubtree(0, m_list, order);
    std::map<uint32_t, QTreeWidgetItem*> items;
    for (size_t index : order) {
        const CourseRecord& record = m_list.At(index);
        QTreeWidgetItem* parent = m_root;
        if (record.parentId != 0) {
            auto it = items.find(record.parentId);
            if (it == items.end())
                continue;
            parent = it->second;
        }
        QTreeWidgetItem* item = AddItem(parent, record);
        items.emplace(record.id, item);
    }
    m_root->setExpanded(true);
    setCurrentItem(m_root);
}

QTreeWidgetItem* CCourseTreeCtrl::ItemOf(uint32_t id) const
{
    if (!m_root)
        return nullptr;
    std::vector<QTreeWidgetItem*> stack{m_root};
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (item != m_root && item->data(0, kIdRole).toUInt() == id)
            return item;
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    return nullptr;
}

CourseRecord* CCourseTreeCtrl::RecordOf(QTreeWidgetItem* item)
{
    if (!item || item == m_root || !item->data(0, kIdRole).isValid())
        return nullptr;
    return m_list.Find(item->data(0, kIdRole).toUInt());
}

std::string CCourseTreeCtrl::CourseAddress(const std::string& path) const
{
    if (path.empty() || path[0] != '%')
        return path;
    const std::string rest = path.substr(1);
    if (!rest.empty() && rest[0] == '/')
        return "http://" + m_env.ServerListenIP + rest;
    return "http://" + m_env.ServerListenIP + "/" + rest;
}

// ---- menu and commands ----

std::unique_ptr<QMenu> CCourseTreeCtrl::BuildMenu()
{
    auto menu = std::make_unique<QMenu>(LangQString("Course"), this);
    menu->setObjectName(QStringLiteral("CourseMenu"));
    const CourseRecord* record = RecordOf(currentItem());
    const bool onCourse = record && record->IsCourse();
    const bool onHolder = !record || record->IsDirectory();
    const struct
    {
        unsigned id;
        const char* text;
        bool enabled;
    } entries[] = {
        {kCmdNewList, "New course list", true},
        {kCmdLoadList, "Load course list", true},
        {kCmdSaveListAs, "Save course list as", true},
        {0, nullptr, false},
        {kCmdOpenCourse, "Open course", onCourse},
        {kCmdFindCourse, "Find course", true},
        {0, nullptr, false},
        {kCmdNewCourse, "New course", onHolder},
        {kCmdNewDirectory, "New directory", onHolder},
        {kCmdEdit, "Edit", record != nullptr},
        {kCmdDelete, "Delete", true},
    };
    for (const auto& e : entries) {
        if (!e.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(e.text));
        action->setData(e.id);
        const unsigned id = e.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    LangTranslateMenu(menu.get());
    // Translation leaves every item enabled; the rules apply afterwards.
    for (const auto& e : entries)
        if (e.text)
            for (QAction* a : menu->actions())
                if (a->data().toUInt() == e.id)
                    a->setEnabled(e.enabled);
    return menu;
}

void CCourseTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (QTreeWidgetItem* under = itemAt(viewport()->mapFrom(this, event->pos())))
        setCurrentItem(under);
    if (!currentItem())
        return;
    std::unique_ptr<QMenu> menu = BuildMenu();
    menu->exec(event->globalPos());
}

void CCourseTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    OnOpenCourse();
}

void CCourseTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F3)
        FindAgain();
    QTreeWidget::keyPressEvent(event);
}

bool CCourseTreeCtrl::OnCommand(unsigned id)
{
    switch (id) {
    case kCmdNewList:
        OnNewList();
        return true;
    case kCmdLoadList:
        OnLoadList();
        return true;
    case kCmdSaveListAs:
        OnSaveListAs();
        return true;
    case kCmdNewDirectory:
        OnNewDirectory();
        return true;
    case kCmdNewCourse:
        OnNewCourse();
        return true;
    case kCmdEdit:
        OnEdit();
        return true;
    case kCmdDelete:
        OnDelete();
        return true;
    case kCmdOpenCourse:
        OnOpenCourse();
        return true;
    case kCmdFindCourse:
        m_host->PostFind();
        return true;
    default:
        return false;
    }
}

void CCourseTreeCtrl::OnNewList()
{
    std::vector<std::string> dropped;
    DeleteSubtree(0, m_list, dropped);
    m_list.Clear();
    MakeDirectoryPath(CourseFolder());
    m_list.Save(CourseFolder() + "/" + kUntitledList);
    ShowList(kUntitledList);
}

void CCourseTreeCtrl::OnLoadList()
{
    const std::string path = m_host->ChooseOpenFile(this, CourseFolder(), LangString(kListFilter), "*.cwf");
    if (path.empty())
        return;
    m_list.Clear();
    m_env.m_courseDir = path;
    m_list.Load(path);
    ShowList(GetFileNameOfPath(path));
}

void CCourseTreeCtrl::OnSaveListAs()
{
    const std::string path = m_host->ChooseSaveFile(this, CourseFolder(), LangString(kListFilter), "*.cwf");
    if (path.empty())
        return;
    m_list.Save(path);
    m_env.m_courseDir = path;
    SetRootText(GetFileNameOfPath(path));
}

void CCourseTreeCtrl::OnNewDirectory()
{
    QTreeWidgetItem* selected = currentItem();
    if (!selected)
        return;
    const CourseRecord* holder = RecordOf(selected);
    if (holder && !holder->IsDirectory())
        return;
    CDlgCourseDir dialog(this);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    const std::string name = TrimLeft(dialog.Name());
    if (name.empty()) {
        LangMessageBox(this, "The name can not be empty!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    auto record = std::make_unique<CourseRecord>();
    record->kind = CourseKindDirectory;
    record->SetName(name);
    InsertBelow(selected, std::move(record));
}

void CCourseTreeCtrl::OnNewCourse()
{
    QTreeWidgetItem* selected = currentItem();
    if (!selected)
        return;
    const CourseRecord* holder = RecordOf(selected);
    if (holder && !holder->IsDirectory())
        return;
    CDlgCourse dialog(m_env, *m_host, this);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    auto record = std::make_unique<CourseRecord>();
    record->kind = CourseKindCourse;
    record->courseType = dialog.Type();
    record->SetName(dialog.Name());
    record->SetPath(dialog.Source());
    InsertBelow(selected, std::move(record));
}

void CCourseTreeCtrl::InsertBelow(QTreeWidgetItem* holderItem, std::unique_ptr<CourseRecord> record)
{
    const CourseRecord* holder = RecordOf(holderItem);
    record->id = m_list.NextId();
    record->parentId = holder ? holder->id : 0;
    AddItem(holderItem, *record);
    holderItem->setExpanded(true);
    m_found.clear();
    m_list.Append(std::move(record));
    m_list.Save();
    viewport()->update();
}

void CCourseTreeCtrl::OnEdit()
{
    QTreeWidgetItem* selected = currentItem();
    CourseRecord* record = RecordOf(selected);
    if (!record)
        return;
    if (record->IsCourse()) {
        CDlgCourse dialog(m_env, *m_host, this);
        dialog.SetCourse(record->path, record->name, record->courseType);
        if (RunModalDialog(dialog) != QDialog::Accepted)
            return;
        record->courseType = dialog.Type();
        record->SetName(EditedName(dialog.Name()));
        record->SetPath(dialog.Source());
    } else {
        CDlgCourseDir dialog(this);
        dialog.SetName(record->name);
        if (RunModalDialog(dialog) != QDialog::Accepted)
            return;
        const std::string name = TrimLeft(dialog.Name());
        if (name.empty()) {
            LangMessageBox(this, "The name can not be empty!", "Information", MB_OK | MB_ICONINFORMATION);
            return;
        }
        record->SetName(EditedName(name));
    }
    SetItemLook(selected, *record);
    m_list.Save();
}

void CCourseTreeCtrl::OnDelete()
{
    QTreeWidgetItem* selected = currentItem();
    if (!selected)
        return;
    std::vector<std::string> paths;
    if (selected == m_root) {
        DeleteSubtree(0, m_list, paths);
        const QString text = m_root->text(0);
        clear();
        m_root = new QTreeWidgetItem(this);
        m_root->setIcon(0, m_icons[0]);
        m_root->setText(0, text);
        setCurrentItem(m_root);
    } else {
        const CourseRecord* record = RecordOf(selected);
        if (record) {
            const uint32_t id = record->id;
            const bool course = record->IsCourse();
            const std::string ownPath = record->path;
            DeleteSubtree(id, m_list, paths);
            if (course && !ownPath.empty())
                paths.push_back(ownPath);
            m_list.Remove(id);
        }
        delete selected;
    }
    m_found.clear();
    m_list.Save();
    if (paths.empty() || paths.size() > kMaxAskedPaths)
        return;
    if (LangMessageBox(this, "Would you like to delete the course in the server and student?", "Information",
                       MB_YESNO | MB_ICONQUESTION) == IDYES)
        AnnounceRemoved(paths);
}

std::vector<std::vector<uint8_t>> CCourseTreeCtrl::RemovedCoursesBodies(const std::vector<std::string>& paths)
{
    // Each announcement, header included, fits its buffer; more paths go into further ones.
    constexpr size_t kRoom = kAnnouncementBuffer - CommandHeader::kSize - 2;
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<const std::string*> batch;
    size_t used = 0;
    auto flush = [&] {
        if (batch.empty())
            return;
        ByteWriter w;
        w.U16(uint16_t(batch.size()));
        for (const std::string* p : batch)
            w.Text16(*p);
        bodies.push_back(w.Take());
        batch.clear();
        used = 0;
    };
    for (const std::string& p : paths) {
        if (p.size() + 2 > kRoom)
            continue;
        if (used + p.size() + 2 > kRoom)
            flush();
        batch.push_back(&p);
        used += p.size() + 2;
    }
    flush();
    return bodies;
}

void CCourseTreeCtrl::AnnounceRemoved(const std::vector<std::string>& paths)
{
    for (const std::vector<uint8_t>& body : RemovedCoursesBodies(paths)) {
        ByteWriter server;
        server.U32(kCmdRemovedCourses).Bytes(body.data(), body.size());
        m_host->SendSession(server.Take());
        ByteWriter group;
        CommandHeader::ToGroup(kGroupWholeClass, m_env.m_self.id, CommandWord(kCmdRemovedCoursesToClass)).Write(group);
        group.Bytes(body.data(), body.size());
        m_host->SendSession(group.Take());
    }
    for (const std::string& p : paths)
        DeletePackedCourseCopy(m_env.m_recvDir, p);
}

void CCourseTreeCtrl::OnOpenCourse()
{
    if (!m_env.IsSpeaker() && m_env.m_masterMode.load()) {
        LangMessageBox(this, "You can't use this function on the adminmode!", "Information",
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (m_host->IsSendingFile())
        return;
    QTreeWidgetItem* selected = currentItem();
    CourseRecord* record = RecordOf(selected);
    if (!record || !record->IsCourse())
        return;
    std::error_code ec;
    if (record->courseType != CourseTypeWebSite && !fs::exists(record->path, ec)) {
        const std::string text =
            Format(LangString("Course %s not found, maybe has been deleted or been removed!"), record->path);
        ShowMessageBox(this, text, LangString("Error"), MB_OK | MB_ICONERROR);
        return;
    }

    if (record->courseType == CourseTypeWebSite) {
        if (record->path.empty())
            return;
        if (!m_host->IsPageViewVisible())
            m_host->ShowCourseware();
        m_host->NavigateCourse(CourseAddress(record->path));
        return;
    }
    if (record->courseType != CourseTypeLocalFile)
        return;
    if (Lower(GetFileExtOfPath(record->path)) == ".vmc") {
        m_host->PlayLesson(record->path);
        return;
    }
    // Any other local file goes to the class first; then the course is its copy on the file server.
    const uint32_t id = record->id;
    std::string remoteName;
    if (!m_host->SendCourseFile(kDistributeCoursePage, record->path, remoteName))
        return;
    record = m_list.Find(id);
    if (!record)
        return;
    std::replace(remoteName.begin(), remoteName.end(), '\\', '/');
    const std::string address = m_env.m_fileServerUrl + remoteName;
    if (!m_host->IsPageViewVisible())
        m_host->ShowCourseware();
    record->courseType = CourseTypeWebSite;
    record->SetPath(address);
    if (QTreeWidgetItem* item = ItemOf(id))
        SetItemLook(item, *record);
    m_list.Save();
    m_host->NavigateCourse(address);
}

// ---- find ----

QTreeWidgetItem* CCourseTreeCtrl::FindFrom(QTreeWidgetItem* start)
{
    // An item, then everything from its next sibling on, then everything from its first child on.
    auto next = [](QTreeWidgetItem* item) -> QTreeWidgetItem* {
        QTreeWidgetItem* parent = item->parent();
        if (!parent)
            return nullptr; // the root has no siblings of interest
        const int i = parent->indexOfChild(item);
        return i + 1 < parent->childCount() ? parent->child(i + 1) : nullptr;
    };
    std::vector<QTreeWidgetItem*> stack{start};
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (!item)
            continue;
        const CourseRecord* record = RecordOf(item);
        const std::string name = record ? Lower(record->name) : std::string();
        if (name.find(m_searchText) != std::string::npos && !m_found.count(item))
            return item;
        stack.push_back(item->childCount() > 0 ? item->child(0) : nullptr);
        stack.push_back(next(item));
    }
    return nullptr;
}

bool CCourseTreeCtrl::FindNext(const std::string& text)
{
    m_searchText = Lower(text);
    if (QTreeWidgetItem* match = FindFrom(m_root)) {
        if (match->parent())
            match->parent()->setExpanded(true);
        setCurrentItem(match);
        scrollToItem(match);
        m_found.insert(match);
        m_searchActive = true;
        return true;
    }
    m_searchActive = false;
    m_searchText.clear();
    m_found.clear();
    LangMessageBox(this, "Finished the searching!", "Information", MB_OK | MB_ICONINFORMATION);
    return false;
}

void CCourseTreeCtrl::FindAgain()
{
    if (m_searchActive)
        FindNext(m_searchText);
}

// ---- painting ----

void CCourseTreeCtrl::PaintBackground()
{
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    // The classroom pane's picture, placed so that the tree looks cut into the pane (the pane is the
    // parent of the page frame that holds the tree).
    QWidget* frame = parentWidget();
    QWidget* pane = frame ? frame->parentWidget() : nullptr;
    if (!m_env.m_listCold.isNull() && pane) {
        const QPoint origin = viewport()->mapTo(pane, QPoint(0, 0));
        painter.drawImage(QPoint(0, 0), m_env.m_listCold, QRect(origin, area.size()));
    } else {
        painter.fillRect(area, Qt::white);
    }
}

void CCourseTreeCtrl::paintEvent(QPaintEvent* event)
{
    PaintBackground();
    QTreeWidget::paintEvent(event);
}

void CCourseTreeCtrl::scrollContentsBy(int dx, int dy)
{
    // The picture stays where it is while the items move over it.
    QTreeWidget::scrollContentsBy(dx, dy);
    viewport()->update();
}
