#pragma once

#include "core/services/BoardServices.h"
#include "platform/archive/ZipArchive.h"

#include <string>

// The environment's packer of course packages on the archive layer: every Open makes a new archive,
// Close writes it out.
class CCourseArchive : public IZipArchive
{
public:
    bool Open(const std::string& path) override { return m_zip.Open(path, CZipArchive::CreateNew); }
    bool AddNewFile(const std::string& sourcePath, const std::string& entryName) override
    {
        return m_zip.AddNewFile(sourcePath, entryName);
    }
    bool Close() override { return m_zip.Close(); }

private:
    CZipArchive m_zip;
};
