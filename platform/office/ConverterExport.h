#pragma once

#include <cstddef>
#include <cstdint>

// The contract between the client and its three office converter libraries (documents,
// presentations, spreadsheets), each loaded by name and called through its one export:
//   char Export(const char* source path, const char* destination path, int check number)
// with the C calling convention. A library answers 0 at once for any other check number, and
// non-zero exactly when the destination HTML page (with its companion files in its folder) exists.
using OfficeConvertExport = char (*)(const char* source, const char* destination, int check);

// The agreed check number.
constexpr int32_t kOfficeConverterCheck = 0x4F52564C;

// Each path is held in a field of this many characters with its terminator.
constexpr size_t kConverterPathField = 260;

// The libraries by file name (in the program folder) and their exports.
inline constexpr char kDocConvLibrary[] = "libdocconv.so";
inline constexpr char kDocConvExport[] = "DocConvert";
inline constexpr char kPresConvLibrary[] = "libpresconv.so";
inline constexpr char kPresConvExport[] = "PresConv";
inline constexpr char kSheetConvLibrary[] = "libsheetconv.so";
inline constexpr char kSheetConvExport[] = "SheetConv";
