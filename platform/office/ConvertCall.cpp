#include "platform/office/ConvertCall.h"

#include "platform/office/ConvertReport.h"
#include "platform/office/ConverterExport.h"

#include <cstring>
#include <mutex>

bool IsConvertCallAccepted(const char* source, const char* destination, int check)
{
    if (check != kOfficeConverterCheck || !source || !destination)
        return false;
    return std::strlen(source) < kConverterPathField && std::strlen(destination) < kConverterPathField;
}

char RunOfficeConvertCall(const char* source, const char* destination, int check, OfficeDocumentKind kind)
{
    if (!IsConvertCallAccepted(source, destination, check))
        return 0;
    static std::mutex oneAtATime;
    std::lock_guard<std::mutex> lock(oneAtATime);
    const OfficeExportResult r = ExportOfficeHtml(source, destination, kind, DefaultOfficeExportOptions());
    if (!r.ok && !r.programMissing)
        ReportConvertError(r.error);
    return r.ok ? 1 : 0;
}
