#pragma once

#include "core/services/BoardServices.h"
#include "platform/office/ConverterExport.h"

class QLibrary;

#include <cstdint>
#include <memory>
#include <string>

// Office documents to HTML for a course upload: loads the three converter libraries (documents,
// presentations, spreadsheets) by file name from the program folder when built, and calls the export
// that matches the file's real extension. A missing library or export makes its documents
// unconvertible without a word; it is freed when the converter goes.
class COfficeConverter : public IOfficeConverter
{
public:
    // programDir: where the libraries are; empty takes the running program's folder.
    explicit COfficeConverter(std::string programDir = {});
    ~COfficeConverter() override;
    COfficeConverter(const COfficeConverter&) = delete;
    COfficeConverter& operator=(const COfficeConverter&) = delete;

    bool CanConvertDocument() const override { return m_docConvert != nullptr; }
    bool CanConvertPresentation() const override { return m_presConv != nullptr; }
    bool CanConvertSheet() const override { return m_sheetConv != nullptr; }

    // Converts by the source's extension; non-zero when the HTML page destination was written. The
    // library is given the path as it is: file names keep their letter case.
    uint8_t Convert(const std::string& source, const std::string& destination) override;
    uint8_t ConvertDocument(const std::string& source, const std::string& destination);
    uint8_t ConvertPresentation(const std::string& source, const std::string& destination);
    uint8_t ConvertSheet(const std::string& source, const std::string& destination);

    // The library a source goes to by its extension (without regard to case), or none.
    enum class Route { None, Document, Presentation, Sheet };
    static Route RouteOf(const std::string& source);

private:
    static uint8_t Call(OfficeConvertExport fn, const std::string& source, const std::string& destination);

    OfficeConvertExport m_docConvert = nullptr;
    OfficeConvertExport m_presConv = nullptr;
    OfficeConvertExport m_sheetConv = nullptr;
    std::unique_ptr<QLibrary> m_docLib;
    std::unique_ptr<QLibrary> m_presLib;
    std::unique_ptr<QLibrary> m_sheetLib;
};
