#include "core/settings/UserOptions.h"

#include "platform/framework/ByteStream.h"
#include "platform/framework/FilePath.h"

#include <QString>

#include <cstdlib>

namespace {

constexpr size_t kPathField = 260;

std::string CutField(std::string_view text)
{
    return std::string(text.substr(0, Utf8PrefixLength(text, kRemoteCommandLineField - 1)));
}

} // namespace

void ParseRemoteCommand(std::string_view text, std::string& name, std::string& file, std::string& parameter,
                        std::string& directory, uint16_t& runMode)
{
    name.clear();
    file.clear();
    parameter.clear();
    directory.clear();
    runMode = 0;

    // A NUL ends the line, as it ends a C buffer.
    text = text.substr(0, text.find('\0'));
    std::string* const fields[4] = {&name, &file, &parameter, &directory};
    size_t start = 0;
    int field = 0;
    while (field < 4) {
        const size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            // The text of a field whose comma is missing is still its text; the fields after it
            // stay empty.
            *fields[field] = CutField(text.substr(start));
            return;
        }
        *fields[field] = CutField(text.substr(start, comma - start));
        start = comma + 1;
        ++field;
    }
    const std::string rest(text.substr(start));
    const long mode = std::strtol(rest.c_str(), nullptr, 10);
    runMode = static_cast<uint16_t>(static_cast<unsigned long>(mode));
}

std::string FormatRemoteCommand(const CRemoteCommand& command)
{
    return command.m_name + "," + command.m_file + "," + command.m_parameter + "," + command.m_directory + "," +
           std::to_string(static_cast<unsigned>(command.m_runMode));
}

std::string UserOptionsFileName(std::string_view loginName)
{
    const std::string safe = SanitizeFileName(loginName);
    if (QString::fromStdString(safe).compare(QStringLiteral("VelClt"), Qt::CaseInsensitive) == 0)
        return {};
    return safe + ".dat";
}

std::string CourseDirFromOption(const std::string& value, const std::string& programDir)
{
    if (value.empty() || value[0] != '#')
        return value;
    // Files written before letter case was kept hold the folder in lower case: find it on disk
    // whatever its case.
    const std::string dir = ResolvePathCaseInsensitive(programDir + ToNativePath(value.substr(1)));
    return dir.substr(0, Utf8PrefixLength(dir, kPathField - 1));
}

std::string CourseDirToOption(const std::string& courseDir, const std::string& programDir)
{
    if (courseDir.empty())
        return {};
    if (!programDir.empty() && courseDir.size() >= programDir.size() &&
        courseDir.compare(0, programDir.size(), programDir) == 0)
        return "#" + courseDir.substr(programDir.size());
    return courseDir;
}
