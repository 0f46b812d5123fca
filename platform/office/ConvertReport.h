#pragma once

#include <string>

// Tells the user why a conversion failed: a message box with the text when called on the thread of
// the running application's windows, otherwise a line on stderr (no window is ever touched from
// another thread).
void ReportConvertError(const std::string& text);
