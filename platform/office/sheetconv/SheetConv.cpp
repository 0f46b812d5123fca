#include "platform/office/ConvertCall.h"

// Spreadsheets to HTML (libsheetconv.so).
extern "C" __attribute__((visibility("default"))) char SheetConv(const char* source, const char* destination, int check)
{
    return RunOfficeConvertCall(source, destination, check, OfficeDocumentKind::Spreadsheet);
}
