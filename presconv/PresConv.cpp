#include "presconv/PresConv.h"

#include "platform/office/ConvertCall.h"
#include "platform/office/ConvertReport.h"
#include "platform/office/OfficeHtmlExport.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One call's fields: the two paths and the result, cleared when the call begins. The worker writes
// the outcome; the caller reads it only after the worker has ended.
struct ConvertCall
{
    char source[kConverterPathField] = {};
    char destination[kConverterPathField] = {};
    char result = 0;
    std::string error;
    bool reportError = false;

    std::mutex mutex;
    std::condition_variable ended;
    bool running = false; // guarded by mutex
};

// The worker: opens the presentation in the office program and saves it as HTML.
void ConvertThreadProc(ConvertCall* call)
{
    const OfficeExportResult r = ExportOfficeHtml(call->source, call->destination, OfficeDocumentKind::Presentation,
                                                  DefaultOfficeExportOptions());
    call->result = r.ok ? 1 : 0;
    call->reportError = !r.ok && !r.programMissing;
    call->error = r.error;
    std::lock_guard<std::mutex> lock(call->mutex);
    call->running = false;
    call->ended.notify_all();
}

} // namespace

extern "C" __attribute__((visibility("default"))) char PresConv(const char* source, const char* destination, int check)
{
    if (!IsConvertCallAccepted(source, destination, check))
        return 0;

    // A call that arrives while another converts waits until that one has returned.
    static std::mutex oneAtATime;
    std::lock_guard<std::mutex> serve(oneAtATime);

    ConvertCall call;
    std::strncpy(call.source, source, sizeof call.source - 1);
    std::strncpy(call.destination, destination, sizeof call.destination - 1);
    call.result = 0;
    call.running = true;
    std::thread worker(ConvertThreadProc, &call);

    // The office program's own time-out bounds the worker; the caller only looks every 300 ms
    // whether it has ended, and never leaves while it still runs (it writes into this call).
    {
        std::unique_lock<std::mutex> lock(call.mutex);
        while (call.running)
            call.ended.wait_for(lock, std::chrono::milliseconds(kPresConvPollMs));
    }
    worker.join();

    if (call.reportError)
        ReportConvertError(call.error);
    return call.result;
}
