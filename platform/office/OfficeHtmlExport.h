#pragma once

#include <chrono>
#include <string>
#include <vector>

// Office documents to HTML through LibreOffice headless: `soffice --headless --convert-to` with a
// private profile folder (so a LibreOffice the user already runs never takes the request), started
// from an argument vector with a time-out. The HTML page is written at the destination path and its
// companion files (pictures, the pages of a presentation's slides) beside it, in the same folder.

enum class OfficeDocumentKind { Document, Presentation, Spreadsheet };

struct OfficeExportResult
{
    bool ok = false;
    // The office program is not there: the conversion fails without a word to the user.
    bool programMissing = false;
    // Why it failed, for the user.
    std::string error;
};

struct OfficeExportOptions
{
    // The program; looked up on PATH. $ORVANTA_SOFFICE replaces the default.
    std::string program;
    // How long one conversion may take. $ORVANTA_CONVERT_TIMEOUT (seconds) replaces the default.
    std::chrono::milliseconds timeout{0};
};

// The options as the environment sets them: "soffice" and 180 seconds unless overridden.
OfficeExportOptions DefaultOfficeExportOptions();

// Converts source (read only; it is copied first) into the HTML page destination. The destination's
// folder is made when missing. A presentation's single page is laid out as one page per slide
// (see SlidePages.h).
OfficeExportResult ExportOfficeHtml(const std::string& source, const std::string& destination, OfficeDocumentKind kind,
                                    const OfficeExportOptions& options);
