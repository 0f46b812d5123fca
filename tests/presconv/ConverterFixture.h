#pragma once

#include "presconv/PresConv.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A converter library opened by name from the program folder, as the client does.
class CConverterLibrary
{
public:
    CConverterLibrary(const char* file, const char* exportName)
    {
        m_handle = dlopen((std::string(ORVANTA_PROGRAM_FOLDER) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            m_fn = reinterpret_cast<OfficeConvertExport>(dlsym(m_handle, exportName));
    }
    ~CConverterLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    OfficeConvertExport Fn() const { return m_fn; }

private:
    void* m_handle = nullptr;
    OfficeConvertExport m_fn = nullptr;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Closes every message box the converters show while it lives, and keeps their texts.
class CBoxCloser
{
public:
    CBoxCloser()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_texts.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }
    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    QTimer m_timer;
    std::vector<std::string> m_texts;
};

// An environment variable set for the life of the object.
class CScopedEnv
{
public:
    CScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;
    ~CScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};
