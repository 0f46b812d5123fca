#pragma once

#include "platform/office/OfficeHtmlExport.h"

// The body of the document and spreadsheet converters' exports: refuses a wrong check number and
// over-long paths at once, serves one call at a time, converts, and tells the user why a conversion
// that the office program attempted failed. 1 on success, else 0.
char RunOfficeConvertCall(const char* source, const char* destination, int check, OfficeDocumentKind kind);

// The checks every export makes before it starts anything.
bool IsConvertCallAccepted(const char* source, const char* destination, int check);
