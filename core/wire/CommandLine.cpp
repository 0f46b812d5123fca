#include "core/wire/CommandLine.h"

#include "platform/framework/ByteStream.h"

#include <cstdlib>

namespace {

// Cuts the text before the first ';' off rest; without a ';' the field is empty and rest stays.
std::string TakeField(std::string& rest)
{
    size_t pos = rest.find(';');
    if (pos == std::string::npos)
        return {};
    std::string field = rest.substr(0, pos);
    rest.erase(0, pos + 1);
    return field;
}

std::string Cut31(const std::string& text)
{
    return text.substr(0, Utf8PrefixLength(text, 31));
}

} // namespace

CommandLineFields ParseCommandLine(const std::string& argument)
{
    CommandLineFields fields;
    std::string rest = argument;
    fields.server = TakeField(rest);
    fields.loginName = Cut31(TakeField(rest));
    fields.password = Cut31(TakeField(rest));
    fields.classroom = std::atoi(rest.c_str());
    return fields;
}
