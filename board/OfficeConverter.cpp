#include "board/OfficeConverter.h"

#include "core/wire/PathHelpers.h"
#include "platform/framework/FilePath.h"

#include <QLibrary>

#include <algorithm>
#include <cctype>

namespace {

// By full path, so that no library of that name elsewhere on the search path is taken.
std::unique_ptr<QLibrary> LoadLibrary(const std::string& dir, const char* file)
{
    auto lib = std::make_unique<QLibrary>(QString::fromStdString(dir + "/" + file));
    if (!lib->load())
        return nullptr;
    return lib;
}

OfficeConvertExport Export(const std::unique_ptr<QLibrary>& lib, const char* name)
{
    return lib ? reinterpret_cast<OfficeConvertExport>(lib->resolve(name)) : nullptr;
}

} // namespace

COfficeConverter::COfficeConverter(std::string programDir)
{
    if (programDir.empty())
        programDir = ProgramDir();
    while (programDir.size() > 1 && programDir.back() == '/')
        programDir.pop_back();
    m_docLib = LoadLibrary(programDir, kDocConvLibrary);
    m_docConvert = Export(m_docLib, kDocConvExport);
    m_presLib = LoadLibrary(programDir, kPresConvLibrary);
    m_presConv = Export(m_presLib, kPresConvExport);
    m_sheetLib = LoadLibrary(programDir, kSheetConvLibrary);
    m_sheetConv = Export(m_sheetLib, kSheetConvExport);
}

COfficeConverter::~COfficeConverter()
{
    for (auto* lib : {&m_docLib, &m_presLib, &m_sheetLib})
        if (*lib)
            (*lib)->unload();
}

COfficeConverter::Route COfficeConverter::RouteOf(const std::string& source)
{
    std::string ext = GetFileExtOfPath(source);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".doc" || ext == ".docx")
        return Route::Document;
    if (ext == ".ppt" || ext == ".pptx" || ext == ".pps" || ext == ".ppsx")
        return Route::Presentation;
    if (ext == ".xls" || ext == ".xlsx")
        return Route::Sheet;
    return Route::None;
}

uint8_t COfficeConverter::Convert(const std::string& source, const std::string& destination)
{
    switch (RouteOf(source)) {
    case Route::Document:
        return ConvertDocument(source, destination);
    case Route::Presentation:
        return ConvertPresentation(source, destination);
    case Route::Sheet:
        return ConvertSheet(source, destination);
    case Route::None:
        break;
    }
    return 0;
}

uint8_t COfficeConverter::ConvertDocument(const std::string& source, const std::string& destination)
{
    return Call(m_docConvert, source, destination);
}

uint8_t COfficeConverter::ConvertPresentation(const std::string& source, const std::string& destination)
{
    return Call(m_presConv, source, destination);
}

uint8_t COfficeConverter::ConvertSheet(const std::string& source, const std::string& destination)
{
    return Call(m_sheetConv, source, destination);
}

uint8_t COfficeConverter::Call(OfficeConvertExport fn, const std::string& source, const std::string& destination)
{
    if (!fn)
        return 0;
    return fn(source.c_str(), destination.c_str(), kOfficeConverterCheck) ? 1 : 0;
}
