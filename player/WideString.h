#pragma once

#include <cstddef>

// Wide-string operations of the pin and the filter.
namespace mpgwide {

void Copy(wchar_t* target, const wchar_t* source);
// Copies at most count characters including the terminator, which is always written.
void CopyN(wchar_t* target, const wchar_t* source, size_t count);
int Compare(const wchar_t* a, const wchar_t* b);
size_t Length(const wchar_t* s);
// A task-memory copy; nullptr when none can be had.
wchar_t* TaskMemCopy(const wchar_t* s);

} // namespace mpgwide
