#pragma once

#include "player/MpgReaderFilter.h"

// The player's source filter: a reader filter that registers nothing.
class CMpgSourceFilter : public CMpgReaderFilter
{
public:
    CMpgSourceFilter(CMpgStreamBase* stream, const AM_MEDIA_TYPE* type) : CMpgReaderFilter(stream, type) {}

    HRESULT Register() override { return SkipRegistration(); }
    HRESULT Unregister() override { return SkipRegistration(); }

private:
    static HRESULT SkipRegistration() { return S_OK; }
};
