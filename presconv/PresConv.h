#pragma once

#include "platform/office/ConverterExport.h"

// The presentation converter library libpresconv.so and its one export, as the client loads it by
// name and calls it: converts the presentation at source into the HTML page destination (companion
// files beside it) through the office program, in a worker thread of its own that the caller waits
// for, polling every 300 ms. Calls are served one at a time. Answers 0 at once for a check number
// other than kOfficeConverterCheck or a path of kConverterPathField characters or more, and
// non-zero exactly when this call's conversion succeeded. When the office program ran and failed,
// the user is told why before the call returns; a missing program fails without a word.
extern "C" char PresConv(const char* source, const char* destination, int check);

// The interval at which the caller looks whether the worker has ended.
constexpr int kPresConvPollMs = 300;
