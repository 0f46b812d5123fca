#include "player/WideString.h"

#include "platform/mediagraph/MediaGraph.h"

#include <cstring>
#include <cwchar>

namespace mpgwide {

void Copy(wchar_t* target, const wchar_t* source)
{
    std::wcscpy(target, source ? source : L"");
}

void CopyN(wchar_t* target, const wchar_t* source, size_t count)
{
    if (count == 0)
        return;
    size_t i = 0;
    for (; source && i + 1 < count && source[i]; ++i)
        target[i] = source[i];
    target[i] = 0;
}

int Compare(const wchar_t* a, const wchar_t* b)
{
    return std::wcscmp(a ? a : L"", b ? b : L"");
}

size_t Length(const wchar_t* s)
{
    return s ? std::wcslen(s) : 0;
}

wchar_t* TaskMemCopy(const wchar_t* s)
{
    const size_t bytes = (Length(s) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, s ? s : L"", bytes);
    return copy;
}

} // namespace mpgwide
