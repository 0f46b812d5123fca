#pragma once

#include <QtGlobal>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The lines written to the log on the UI thread while it lives.
class LogCatcher
{
public:
    LogCatcher()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines.push_back(text.toStdString()); });
    }
    ~LogCatcher() { qInstallMessageHandler(m_previous); }
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;

    static size_t LinesWhere(const std::function<bool(const std::string&)>& holds)
    {
        size_t n = 0;
        for (const std::string& line : s_lines)
            n += holds(line) ? 1 : 0;
        return n;
    }
    static size_t LinesWith(const std::string& part)
    {
        return LinesWhere([&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

private:
    static inline std::vector<std::string> s_lines;
    QtMessageHandler m_previous;
};
