#include "player/MpgMemAllocator.h"
#include "player/MpgReadQueue.h"
#include "player/MpgSample.h"
#include "player/MpgSourceFilter.h"
#include "tests/player/GatedStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(ReadQueue, RequestsCompleteInOrderAndAShortReadNearTheEndIsOk)
{
    CGatedStream stream;
    stream.Open();
    CMpgReadQueue queue(&stream);
    uint8_t a[16], b[16];
    ASSERT_EQ(queue.Request(100, 16, true, a, nullptr, 1), S_OK);
    ASSERT_EQ(queue.Request(200, 16, true, b, nullptr, 2), S_OK);
    IMediaSample* s = nullptr;
    uintptr_t user = 0;
    int32_t bytes = 0;
    EXPECT_EQ(queue.WaitForNext(10000, &s, &user, &bytes), S_OK);
    EXPECT_EQ(user, 1u);
    EXPECT_EQ(a[0], 100);
    EXPECT_EQ(queue.WaitForNext(10000, &s, &user, &bytes), S_OK);
    EXPECT_EQ(user, 2u);
    EXPECT_EQ(bytes, 16);
}

TEST(ReadQueue, FlushHandsBackQueuedRequestsUnreadAndThenBlocksAgain)
{
    CGatedStream stream;
    CMpgReadQueue queue(&stream);
    uint8_t buf[4][8];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(queue.Request(i * 8, 8, true, buf[i], nullptr, static_cast<uintptr_t>(i)), S_OK);
    ASSERT_TRUE(stream.WaitReading()) << "the first request is being read";
    // The flush releases the read being done (the stream is interrupted) and returns every request.
    queue.BeginFlush();
    EXPECT_EQ(queue.Request(0, 8, true, buf[0], nullptr, 9), VFW_E_WRONG_STATE);
    int timedOut = 0, total = 0;
    for (;;) {
        IMediaSample* s = nullptr;
        uintptr_t user = 0;
        int32_t bytes = 0;
        const HRESULT hr = queue.WaitForNext(1000, &s, &user, &bytes);
        if (hr == VFW_E_WRONG_STATE || total > 10)
            break;
        ++total;
        timedOut += hr == VFW_E_TIMEOUT;
    }
    EXPECT_EQ(total, 4);
    EXPECT_EQ(timedOut, 3) << "the three never read come back with VFW_E_TIMEOUT";
    queue.EndFlush();
    IMediaSample* s = nullptr;
    uintptr_t user = 0;
    int32_t bytes = 0;
    EXPECT_EQ(queue.WaitForNext(200, &s, &user, &bytes), VFW_E_TIMEOUT) << "blocks again after the flush";
    stream.Open();
    ASSERT_EQ(queue.Request(64, 8, true, buf[1], nullptr, 5), S_OK);
    EXPECT_EQ(queue.WaitForNext(10000, &s, &user, &bytes), S_OK);
    EXPECT_EQ(user, 5u);
}

struct SizeCase
{
    int32_t size, prefix, align;
    HRESULT result;
    int32_t stored;
};

TEST(MemAllocator, PropertiesTable)
{
    const SizeCase cases[] = {
        {1000, 8, 16, S_OK, 1000},      {1001, 8, 16, S_OK, 1016},    {100, 0, 3, VFW_E_BADALIGN, 0},
        {100, 0, 0, VFW_E_BADALIGN, 0}, {100, 0, 65536, S_OK, 65536}, {100, -4, 1, E_INVALIDARG, 0},
    };
    for (const SizeCase& c : cases) {
        auto* allocator = new CMpgMemAllocator();
        allocator->AddRef();
        ALLOCATOR_PROPERTIES request, actual;
        request.cBuffers = 2;
        request.cbBuffer = c.size;
        request.cbPrefix = c.prefix;
        request.cbAlign = c.align;
        EXPECT_EQ(allocator->SetProperties(&request, &actual), c.result) << c.size << "/" << c.align;
        if (c.result == S_OK) {
            EXPECT_EQ(actual.cbBuffer, c.stored);
        }
        allocator->Release();
    }
}

TEST(MemAllocator, BuffersCommitDecommitAndWaiting)
{
    auto* allocator = new CMpgMemAllocator();
    allocator->AddRef();
    ALLOCATOR_PROPERTIES request, actual;
    request.cBuffers = 2;
    request.cbBuffer = 64;
    request.cbAlign = 1;
    request.cbPrefix = 0;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    IMediaSample* a = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* b = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    IMediaSample* c = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(a->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(a->GetActualDataLength(), 0);
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        b->Release();
    });
    EXPECT_EQ(allocator->GetBuffer(&c, nullptr, nullptr, 0), S_OK) << "a waiting caller gets the released sample";
    releaser.join();
    EXPECT_EQ(c, b);
    // Decommit with samples out keeps the buffers; Commit in between cancels it.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->AllocatedCount(), 2);
    EXPECT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->AllocatedCount(), 2);
    a->Release();
    c->Release();
    EXPECT_EQ(allocator->FreeCount(), 2);
    allocator->Decommit();
    allocator->Release();
}

TEST(SourceFilterPin, OneTypeWildcardSubtypeAndTheReaderInterface)
{
    CGatedStream stream;
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Stream;
    type.subtype = MEDIASUBTYPE_MPEG1System;
    auto* filter = new CMpgSourceFilter(&stream, &type);
    filter->AddRef();
    CMpgReaderPin& pin = filter->OutputPin();
    CMpgMediaType got;
    EXPECT_EQ(pin.GetMediaType(0, &got), S_OK);
    EXPECT_EQ(pin.GetMediaType(1, &got), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin.GetMediaType(-1, &got), E_INVALIDARG);
    AM_MEDIA_TYPE other = type;
    other.subtype = MEDIASUBTYPE_WAVE;
    EXPECT_EQ(pin.CheckMediaType(&other), S_FALSE);
    other.majortype = MEDIATYPE_Video;
    EXPECT_EQ(pin.CheckMediaType(&other), S_FALSE);
    AM_MEDIA_TYPE wildcard{};
    wildcard.majortype = MEDIATYPE_Stream;
    filter->SetMediaTypeRecord(wildcard);
    other.majortype = MEDIATYPE_Stream;
    EXPECT_EQ(pin.CheckMediaType(&other), S_OK) << "a null subtype accepts any";
    FILTER_INFO info;
    filter->JoinFilterGraph(nullptr, L"Source 7");
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), L"Source 7");
    CLSID clsid;
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_AsyncReader);
    IPin* found = nullptr;
    EXPECT_EQ(filter->FindPin(L"Output", &found), S_OK);
    found->Release();
    EXPECT_EQ(filter->FindPin(L"Input", &found), VFW_E_NOT_FOUND);
    filter->Release();
}

} // namespace
