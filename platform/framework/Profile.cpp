#include "platform/framework/Profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file larger than this is not a settings file; reading it would only waste memory.
constexpr off_t kMaxProfileBytes = 64 * 1024 * 1024;

// Serialises read-modify-write cycles of this process, so two threads writing different keys of
// the same file both land.
std::mutex& ProfileMutex()
{
    static std::mutex m;
    return m;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

enum class LineKind { Other, Section, Key };

struct Line
{
    std::string text; // without the line end
    bool cr = false;  // the line ended in "\r\n"
    LineKind kind = LineKind::Other;
    // Section or key name and key value as offsets into text, so moving a line keeps them valid.
    size_t nameAt = 0, nameLen = 0;
    size_t valueAt = 0, valueLen = 0;
    size_t valueStart = 0; // offset just after '=' for key lines

    std::string_view Name() const { return std::string_view(text).substr(nameAt, nameLen); }
    std::string_view Value() const { return std::string_view(text).substr(valueAt, valueLen); }
};

void Classify(Line& line)
{
    line.kind = LineKind::Other;
    const std::string_view all(line.text);
    const auto offsetOf = [&](std::string_view part) { return size_t(part.data() - all.data()); };
    const std::string_view t = Trim(all);
    if (t.empty() || t.front() == ';')
        return;
    if (t.front() == '[') {
        const size_t close = t.rfind(']');
        if (close != std::string_view::npos) {
            const std::string_view name = Trim(t.substr(1, close - 1));
            line.kind = LineKind::Section;
            line.nameAt = offsetOf(name);
            line.nameLen = name.size();
            return;
        }
    }
    const size_t eq = all.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view name = Trim(all.substr(0, eq));
    if (name.empty())
        return;
    const std::string_view value = Trim(all.substr(eq + 1));
    line.kind = LineKind::Key;
    line.nameAt = offsetOf(name);
    line.nameLen = name.size();
    line.valueStart = eq + 1;
    line.valueAt = offsetOf(value);
    line.valueLen = value.size();
}

struct ProfileData
{
    bool exists = false;
    bool bom = false;
    bool crlf = false; // line end used for lines we add
    std::vector<Line> lines;
};

// Reads and splits the file. False only when the file exists but cannot be read.
bool Load(const std::string& file, ProfileData& data)
{
    data = ProfileData{};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProfileBytes) {
        ::close(fd);
        return false;
    }
    std::string raw;
    raw.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        raw.append(buf, size_t(n));
        if (raw.size() > size_t(kMaxProfileBytes)) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    data.exists = true;

    size_t pos = 0;
    if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        data.bom = true;
        pos = 3;
    }
    bool firstEnd = true;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        const bool hasEnd = end != std::string::npos;
        if (!hasEnd)
            end = raw.size();
        Line line;
        size_t textEnd = end;
        if (hasEnd && textEnd > pos && raw[textEnd - 1] == '\r') {
            line.cr = true;
            --textEnd;
        }
        if (hasEnd && firstEnd) {
            data.crlf = line.cr;
            firstEnd = false;
        }
        line.text.assign(raw, pos, textEnd - pos);
        data.lines.push_back(std::move(line));
        pos = hasEnd ? end + 1 : raw.size();
    }
    for (Line& line : data.lines)
        Classify(line);
    return true;
}

// Writes the lines to a temporary file beside the target and renames it over the target, so a
// crash leaves either the old or the new file, never half of one.
bool Store(const std::string& file, const ProfileData& data)
{
    std::string target = file;
    struct stat lst
    {
    };
    mode_t mode = 0644;
    if (::lstat(file.c_str(), &lst) == 0) {
        if (S_ISLNK(lst.st_mode)) {
            // Replace the file the link points to, not the link itself.
            char* real = ::realpath(file.c_str(), nullptr);
            if (real) {
                target = real;
                std::free(real);
            }
        }
        struct stat st
        {
        };
        if (::stat(target.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    }

    std::string out;
    if (data.bom)
        out += "\xEF\xBB\xBF";
    for (const Line& line : data.lines) {
        out += line.text;
        out += line.cr ? "\r\n" : "\n";
    }

    std::string tmp = target + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else {
            done += size_t(n);
        }
    }
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// Index of the first key line named key inside any section named section, or -1.
long FindKey(const ProfileData& data, std::string_view section, std::string_view key)
{
    bool inSection = false;
    for (size_t i = 0; i < data.lines.size(); ++i) {
        const Line& line = data.lines[i];
        if (line.kind == LineKind::Section)
            inSection = EqualNoCase(line.Name(), section);
        else if (inSection && line.kind == LineKind::Key && EqualNoCase(line.Name(), key))
            return long(i);
    }
    return -1;
}

// Cuts s to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return std::string(s);
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // s[maxBytes] is the first byte dropped. When it continues a character that starts at most three
    // bytes earlier, that whole character goes; bytes that are not UTF-8 are cut at the limit.
    size_t start = maxBytes;
    size_t back = 0;
    while (start > 0 && back < 3 && (byte(start) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    const unsigned char lead = byte(start);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const size_t n = (back > 0 && lead >= 0xC0 && back < length) ? start : maxBytes;
    return std::string(s.substr(0, n));
}

bool ValidName(std::string_view name)
{
    return name.find_first_of("\r\n") == std::string_view::npos;
}

bool ValidKey(std::string_view key)
{
    key = Trim(key);
    return !key.empty() && ValidName(key) && key.find('=') == std::string_view::npos && key.front() != ';' &&
           key.front() != '[';
}

bool ValidSection(std::string_view section)
{
    return ValidName(section) && section.find(']') == std::string_view::npos;
}

Line MakeLine(std::string text, bool cr)
{
    Line line;
    line.text = std::move(text);
    line.cr = cr;
    Classify(line);
    return line;
}

} // namespace

std::string ProfileGetString(const std::string& file, std::string_view section, std::string_view key,
                             std::string_view def, size_t bufferSize)
{
    std::string value;
    {
        std::lock_guard lock(ProfileMutex());
        ProfileData data;
        const long i = Load(file, data) ? FindKey(data, Trim(section), Trim(key)) : -1;
        value = i >= 0 ? std::string(data.lines[size_t(i)].Value()) : std::string(def);
    }
    if (bufferSize == 0)
        return value;
    return CutUtf8(value, bufferSize - 1);
}

int ProfileGetInt(const std::string& file, std::string_view section, std::string_view key, int def)
{
    const std::string value = ProfileGetString(file, section, key, "");
    if (value.empty())
        return def;
    size_t i = 0;
    while (i < value.size() && (IsBlank(value[i]) || value[i] == '\n' || value[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool ProfileWriteString(const std::string& file, std::string_view section, std::string_view key, std::string_view value)
{
    section = Trim(section);
    key = Trim(key);
    if (!ValidSection(section) || !ValidKey(key))
        return false;
    // A line break inside a value would split it into lines that read back as other keys.
    std::string flat(value);
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    std::replace(flat.begin(), flat.end(), '\n', ' ');

    std::lock_guard lock(ProfileMutex());
    ProfileData data;
    if (!Load(file, data))
        return false;

    const long found = FindKey(data, section, key);
    if (found >= 0) {
        Line& line = data.lines[size_t(found)];
        line = MakeLine(line.text.substr(0, line.valueStart) + flat, line.cr);
        return Store(file, data);
    }

    // Add the key after the last key of the first section of that name.
    long sectionLine = -1;
    long insertAfter = -1;
    for (size_t i = 0; i < data.lines.size(); ++i) {
        const Line& line = data.lines[i];
        if (line.kind == LineKind::Section) {
            if (sectionLine >= 0)
                break;
            if (EqualNoCase(line.Name(), section)) {
                sectionLine = long(i);
                insertAfter = long(i);
            }
        } else if (sectionLine >= 0 && line.kind == LineKind::Key) {
            insertAfter = long(i);
        }
    }
    std::string keyLine = std::string(key) + "=" + flat;
    if (sectionLine >= 0) {
        data.lines.insert(data.lines.begin() + insertAfter + 1, MakeLine(std::move(keyLine), data.crlf));
    } else {
        data.lines.push_back(MakeLine("[" + std::string(section) + "]", data.crlf));
        data.lines.push_back(MakeLine(std::move(keyLine), data.crlf));
    }
    return Store(file, data);
}

bool ProfileWriteInt(const std::string& file, std::string_view section, std::string_view key, int value)
{
    return ProfileWriteString(file, section, key, std::to_string(value));
}

bool ProfileDeleteKey(const std::string& file, std::string_view section, std::string_view key)
{
    section = Trim(section);
    key = Trim(key);
    std::lock_guard lock(ProfileMutex());
    ProfileData data;
    if (!Load(file, data))
        return false;
    bool inSection = false;
    bool changed = false;
    std::vector<Line> kept;
    kept.reserve(data.lines.size());
    for (Line& line : data.lines) {
        if (line.kind == LineKind::Section)
            inSection = EqualNoCase(line.Name(), section);
        if (inSection && line.kind == LineKind::Key && EqualNoCase(line.Name(), key)) {
            changed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    if (!changed)
        return true;
    data.lines = std::move(kept);
    return Store(file, data);
}

bool ProfileDeleteSection(const std::string& file, std::string_view section)
{
    section = Trim(section);
    std::lock_guard lock(ProfileMutex());
    ProfileData data;
    if (!Load(file, data))
        return false;
    bool inSection = false;
    bool changed = false;
    std::vector<Line> kept;
    kept.reserve(data.lines.size());
    for (Line& line : data.lines) {
        if (line.kind == LineKind::Section)
            inSection = EqualNoCase(line.Name(), section);
        if (inSection) {
            changed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    if (!changed)
        return true;
    data.lines = std::move(kept);
    return Store(file, data);
}

std::vector<std::string> ProfileKeys(const std::string& file, std::string_view section)
{
    section = Trim(section);
    std::lock_guard lock(ProfileMutex());
    ProfileData data;
    std::vector<std::string> keys;
    if (!Load(file, data))
        return keys;
    bool inSection = false;
    for (const Line& line : data.lines) {
        if (line.kind == LineKind::Section) {
            inSection = EqualNoCase(line.Name(), section);
        } else if (inSection && line.kind == LineKind::Key) {
            const bool seen = std::any_of(keys.begin(), keys.end(),
                                          [&](const std::string& k) { return EqualNoCase(k, line.Name()); });
            if (!seen)
                keys.emplace_back(line.Name());
        }
    }
    return keys;
}

std::vector<std::string> ProfileSections(const std::string& file)
{
    std::lock_guard lock(ProfileMutex());
    ProfileData data;
    std::vector<std::string> sections;
    if (!Load(file, data))
        return sections;
    for (const Line& line : data.lines) {
        if (line.kind != LineKind::Section)
            continue;
        const bool seen = std::any_of(sections.begin(), sections.end(),
                                      [&](const std::string& s) { return EqualNoCase(s, line.Name()); });
        if (!seen)
            sections.emplace_back(line.Name());
    }
    return sections;
}
