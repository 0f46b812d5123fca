#include "platform/framework/HandOff.h"

#if defined(__SANITIZE_THREAD__)
#define ORV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_THREAD_SANITIZER 1
#endif
#endif
#ifdef ORV_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

void HandOffRelease([[maybe_unused]] const void* token)
{
#ifdef ORV_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}

void HandOffAcquire([[maybe_unused]] const void* token)
{
#ifdef ORV_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}
