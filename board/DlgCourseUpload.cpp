// Upload of CDlgCourse: packing a course source into a ".vmz" package and handing it to the file
// distribution.
#include "board/CourseHost.h"
#include "board/DlgCourse.h"
#include "board/DlgSelectFiles.h"
#include "core/services/BoardServices.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/PathHelpers.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgCourse.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string LowerExt(const std::string& path)
{
    std::string ext = GetFileExtOfPath(path);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The entry name of a file below base; a file elsewhere goes in under its own name.
std::string EntryName(const fs::path& file, const fs::path& base)
{
    std::error_code ec;
    const fs::path rel = fs::relative(file, base, ec);
    if (ec || rel.empty() || rel.is_absolute())
        return file.filename().generic_string();
    for (const fs::path& part : rel)
        if (part == "..")
            return file.filename().generic_string();
    return rel.generic_string();
}

uint64_t TickCount()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) &
           0x7FFFFFFF;
}

} // namespace

bool IsOfficeFile(const std::string& path)
{
    static const char* const kExts[] = {".doc", ".docx", ".ppt", ".pptx", ".pps", ".ppsx", ".ppa", ".xls", ".xlsx"};
    const std::string ext = LowerExt(path);
    return std::any_of(std::begin(kExts), std::end(kExts), [&](const char* e) { return ext == e; });
}

bool IsWebFile(const std::string& path)
{
    static const char* const kExts[] = {".htm", ".html", ".xml", ".asp", ".aspx"};
    const std::string ext = LowerExt(path);
    return std::any_of(std::begin(kExts), std::end(kExts), [&](const char* e) { return ext == e; });
}

IZipArchive* CDlgCourse::Archive() const
{
    return m_archive ? m_archive : m_env.m_archive.get();
}

void CDlgCourse::SetBusyCaption(const char* text)
{
    if (m_busy++ == 0) {
        m_caption = windowTitle();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    LangSetWindowText(this, text);
}

void CDlgCourse::RestoreCaption()
{
    if (m_busy == 0)
        return;
    if (--m_busy == 0) {
        setWindowTitle(m_caption);
        QApplication::restoreOverrideCursor();
    }
}

std::string CDlgCourse::NewPackagePath(std::string* workFolder)
{
    // The tick count names the package; one taken already (two uploads within a tick, a package
    // left from before) moves on to the next free number.
    const std::string dir = m_env.m_recvDir;
    MakeDirectoryPath(dir);
    for (uint64_t t = TickCount();; ++t) {
        const std::string folder = dir + "/" + std::to_string(t);
        const std::string package = folder + ".vmz";
        std::error_code ec;
        if (fs::exists(fs::symlink_status(package, ec)) || fs::exists(fs::symlink_status(folder, ec)))
            continue;
        if (workFolder)
            *workFolder = folder + "/";
        return package;
    }
}

std::string CDlgCourse::FinishPackage(bool ok, const std::string& package)
{
    RestoreCaption();
    if (ok)
        return package;
    std::error_code ec;
    fs::remove(package, ec);
    return {};
}

bool CDlgCourse::AddFileToZip(const std::string& path, const std::string& base)
{
    IZipArchive* zip = Archive();
    return zip && zip->AddNewFile(path, EntryName(fs::path(path), fs::path(base)));
}

void CDlgCourse::AddFolderToZip(const std::string& folder, bool recurse, const std::string& base)
{
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        // Links are never packed: they could bring in files from anywhere.
        if (entry.is_symlink(ec))
            continue;
        if (entry.is_regular_file(ec))
            files.push_back(entry.path());
        else if (entry.is_directory(ec) && recurse)
            folders.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& f : files)
        AddFileToZip(f.string(), base);
    // A folder's entries carry its name; an empty folder is not kept.
    for (const fs::path& f : folders)
        AddFolderToZip(f.string(), true, base);
}

std::string CDlgCourse::ConvertAndPack(std::string& source)
{
    SetBusyCaption("Converting file......");
    std::string work;
    const std::string package = NewPackagePath(&work);
    MakeDirectoryPath(work);
    const std::string html = work + MakeShortFileName(GetFileTitleOfPath(source)) + ".htm";
    IOfficeConverter* converter = Converter();
    if (!converter || !converter->Convert(source, html)) {
        RestoreCaption();
        DeleteDirectoryTree(work);
        LangMessageBox(this, "Failed to convert the file!", "Error", MB_OK | MB_ICONERROR);
        return {};
    }
    source = html;
    LangSetWindowText(this, "Packing file......");
    IZipArchive* zip = Archive();
    bool ok = zip && zip->Open(package);
    if (ok) {
        AddFolderToZip(work, true, work);
        ok = zip->Close();
    }
    DeleteDirectoryTree(work);
    return FinishPackage(ok, package);
}

std::string CDlgCourse::PackSingle(std::string& source)
{
    SetBusyCaption("Packing file......");
    const std::string package = NewPackagePath(nullptr);
    const std::string stored = MakeShortFileName(GetFileNameOfPath(source));
    IZipArchive* zip = Archive();
    bool ok = zip && zip->Open(package);
    if (ok) {
        ok = zip->AddNewFile(source, stored);
        ok = zip->Close() && ok;
    }
    std::string done = FinishPackage(ok, package);
    if (!done.empty())
        source = stored;
    return done;
}

std::string CDlgCourse::PackWithFiles(const std::string& htmlPath)
{
    CDlgSelectFiles chooser(this);
    std::string folder = GetDirOfPath(htmlPath);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    chooser.SetFolder(folder);
    if (RunModalDialog(chooser) != QDialog::Accepted || chooser.Selection().Count() == 0)
        return {};

    SetBusyCaption("Packing file......");
    const std::string package = NewPackagePath(nullptr);
    const CFileListCache& chosen = chooser.Selection();
    const std::string base = chosen.folder;
    IZipArchive* zip = Archive();
    bool ok = zip && zip->Open(package);
    if (ok) {
        AddFileToZip(htmlPath, base);
        std::error_code ec;
        for (size_t i = 0; i < chosen.Count(); ++i) {
            const std::string& entry = chosen.paths[i];
            if (fs::equivalent(entry, htmlPath, ec))
                continue;
            if (chosen.directoryFlags[i])
                AddFolderToZip(entry, chooser.IncludeChildDirectories(), base);
            else
                AddFileToZip(entry, base);
        }
        ok = zip->Close();
    }
    return FinishPackage(ok, package);
}

void CDlgCourse::OnUpload()
{
    // The path is kept as typed: file names on this system have their letter case.
    std::string source = Source();
    std::string upload = source;
    std::string titleFile = source;
    bool packed = false;

    if (IsOfficeFile(source)) {
        if (LangMessageBox(this, "Would you like to convert the office file to html file before send to it the server?",
                           "Information", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            upload = ConvertAndPack(titleFile);
            if (upload.empty()) {
                LangMessageBox(this, "Failed to pack the file!", "Error", MB_OK | MB_ICONERROR);
                return;
            }
            packed = true;
        }
    } else if (IsWebFile(source)) {
        if (LangMessageBox(this, "The file you'll send is a html file,Would you like to add some additional files?",
                           "Information", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            upload = PackWithFiles(source);
            if (upload.empty()) {
                if (LangMessageBox(this, "Failed to pack, Would you like to send the html file only?", "Information",
                                   MB_YESNO | MB_ICONQUESTION) != IDYES)
                    return;
                upload = source;
            } else {
                packed = true;
            }
        }
    }
    if (!packed) {
        upload = PackSingle(titleFile);
        if (upload.empty()) {
            if (LangMessageBox(this, "Failed to pack,Would you like to send the file directly?", "Information",
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            upload = source;
            titleFile = source;
        } else {
            packed = true;
        }
    }

    auto dropPackage = [&] {
        if (packed) {
            std::error_code ec;
            fs::remove(upload, ec);
        }
    };
    if (m_host.IsSendingFile()) {
        LangMessageBox(this, "You are sending another file,Please send later!", "Information",
                       MB_OK | MB_ICONINFORMATION);
        dropPackage();
        return;
    }
    std::string remoteName;
    if (!m_host.SendCourseFile(packed ? kDistributeCoursePackage : kDistributeCoursePage, upload, remoteName)) {
        dropPackage();
        return;
    }
    // The course is the package's copy on the file server now.
    const std::string address = m_env.m_fileServerUrl + MakeShortFileName(m_env.m_self.loginName) + "/" +
                                GetFileTitleOfPath(upload) + "/" + GetFileNameOfPath(titleFile);
    m_ui->sourceEdit->setText(QString::fromStdString(address));
    m_ui->remoteRadio->setChecked(true);
    m_ui->browseButton->setEnabled(false);
    m_ui->uploadButton->setEnabled(false);
}
