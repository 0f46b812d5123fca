#include "platform/office/OfficeHtmlExport.h"

#include "platform/office/ChildProcess.h"
#include "platform/office/SlidePages.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultTimeoutSeconds = 180;
constexpr size_t kMaxErrorBytes = 600;

const char* FilterOf(OfficeDocumentKind kind)
{
    switch (kind) {
    case OfficeDocumentKind::Document:
        return "HTML (StarWriter)";
    case OfficeDocumentKind::Presentation:
        return "impress_html_Export";
    case OfficeDocumentKind::Spreadsheet:
        return "HTML (StarCalc)";
    }
    return "";
}

// A file URL of an absolute path, every byte outside the unreserved set and '/' percent-encoded.
std::string FileUrl(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0x0F];
        }
    }
    return url;
}

// A private folder for one conversion, removed with everything in it when the object goes.
class CWorkFolder
{
public:
    CWorkFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvanta-convert-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CWorkFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;

    const fs::path& Path() const { return m_path; }
    bool IsValid() const { return !m_path.empty(); }

private:
    fs::path m_path;
};

std::string ReadText(const fs::path& path, size_t maxBytes)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > maxBytes)
        text = text.substr(text.size() - maxBytes);
    return text;
}

bool WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// What the program said, without its noise about the missing Java runtime.
std::string ErrorTextOf(const fs::path& log)
{
    std::istringstream lines(ReadText(log, 64 * 1024));
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.find("javaldx") != std::string::npos || line.rfind("convert ", 0) == 0)
            continue;
        if (!text.empty())
            text += '\n';
        text += line;
    }
    if (text.size() > kMaxErrorBytes)
        text = text.substr(0, kMaxErrorBytes);
    return text;
}

// Moves a file, copying when the two folders lie on different file systems.
bool MoveFile(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    fs::remove(from, ec);
    return true;
}

OfficeExportResult Failure(std::string error)
{
    OfficeExportResult r;
    r.error = std::move(error);
    return r;
}

} // namespace

OfficeExportOptions DefaultOfficeExportOptions()
{
    OfficeExportOptions options;
    const char* program = std::getenv("ORVANTA_SOFFICE");
    options.program = program && *program ? program : "soffice";
    int seconds = kDefaultTimeoutSeconds;
    if (const char* t = std::getenv("ORVANTA_CONVERT_TIMEOUT")) {
        const int v = std::atoi(t);
        if (v > 0)
            seconds = v;
    }
    options.timeout = std::chrono::seconds(seconds);
    return options;
}

OfficeExportResult ExportOfficeHtml(const std::string& source, const std::string& destination, OfficeDocumentKind kind,
                                    const OfficeExportOptions& options)
{
    std::error_code ec;
    const fs::path src = fs::absolute(source, ec);
    if (ec || !fs::is_regular_file(src, ec))
        return Failure("The file " + source + " cannot be read.");
    const fs::path dst = fs::absolute(destination, ec);
    if (ec || dst.filename().empty())
        return Failure("No page name was given for " + source + ".");

    CWorkFolder work;
    if (!work.IsValid())
        return Failure("No folder for the conversion could be made.");
    const fs::path in = work.Path() / "in";
    const fs::path out = work.Path() / "out";
    const fs::path profile = work.Path() / "profile";
    fs::create_directories(in, ec);
    fs::create_directories(out, ec);
    fs::create_directories(profile, ec);

    // The copy carries the page's name, so the export's links between its files use that name.
    std::string ext = dst.extension().string();
    if (ext.size() < 2)
        ext = ".html";
    const std::string title = dst.stem().string();
    const fs::path input = in / (title + src.extension().string());
    fs::copy_file(src, input, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return Failure("The file " + source + " cannot be read.");

    const std::vector<std::string> argv = {options.program, "--headless",
                                           "--invisible",   "--nologo",
                                           "--norestore",   "--nolockcheck",
                                           "--nodefault",   "-env:UserInstallation=" + FileUrl(profile.string()),
                                           "--convert-to",  ext.substr(1) + ":" + FilterOf(kind),
                                           "--outdir",      out.string(),
                                           input.string()};
    const fs::path log = work.Path() / "convert.log";
    const ChildProcessResult run = RunChildProcess(argv, work.Path().string(), log.string(), options.timeout);
    if (run.outcome == ChildProcessResult::NotStarted) {
        OfficeExportResult r;
        r.programMissing = run.startError == ENOENT || run.startError == EACCES || run.startError == ENOEXEC;
        if (!r.programMissing)
            r.error = "The office program could not be started.";
        return r;
    }
    if (run.outcome == ChildProcessResult::TimedOut) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count();
        return Failure("The office program did not finish converting " + source + " within " + std::to_string(seconds) +
                       " seconds.");
    }

    // Only the page itself tells: the program's exit status says nothing reliable.
    const fs::path page = out / (title + ext);
    if (!fs::is_regular_file(page, ec) || fs::file_size(page, ec) == 0 || ec) {
        std::string said = ErrorTextOf(log);
        return Failure(said.empty() ? "The office program could not convert " + source + "." : said);
    }

    if (kind == OfficeDocumentKind::Presentation) {
        const std::vector<HtmlFile> pages = SplitSlidePages(ReadText(page, 64u << 20), title + ext);
        for (const HtmlFile& f : pages)
            if (!WriteText(out / f.name, f.text))
                return Failure("The slide pages of " + source + " cannot be written.");
    }

    fs::create_directories(dst.parent_path(), ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(out, ec)) {
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
            continue;
        const fs::path target = entry.path() == page ? dst : dst.parent_path() / entry.path().filename();
        if (!MoveFile(entry.path(), target))
            return Failure("The converted page cannot be written to " + target.string() + ".");
    }
    OfficeExportResult r;
    r.ok = fs::is_regular_file(dst, ec);
    if (!r.ok)
        r.error = "The converted page cannot be written to " + dst.string() + ".";
    return r;
}
