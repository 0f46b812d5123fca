#pragma once

#include "platform/mediagraph/MediaGraphTypes.h"

#include <cstdint>

// The byte stream that a reader filter reads by position.
class CMpgStreamBase
{
public:
    virtual ~CMpgStreamBase() = default;
    virtual HRESULT SetPointer(int64_t position) = 0;
    virtual HRESULT Read(uint8_t* buffer, int32_t length, int aligned, int32_t* bytesRead) = 0;
    // Total length; *available what may be read now.
    virtual int64_t Size(int64_t* available) = 0;
    virtual long Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // A flush of the reader has begun (on) or ended (off): a read waiting for data gives up.
    virtual void Interrupt(bool on) = 0;
};
