#include "platform/office/ConvertCall.h"

// Word-processor documents to HTML (libdocconv.so).
extern "C" __attribute__((visibility("default"))) char DocConvert(const char* source, const char* destination,
                                                                  int check)
{
    return RunOfficeConvertCall(source, destination, check, OfficeDocumentKind::Document);
}
