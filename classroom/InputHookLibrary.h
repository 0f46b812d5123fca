#pragma once

#include "platform/framework/MessageTarget.h"
#include "platform/system/InputHookApi.h"

#include <QLibrary>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The input-hook library bound by name from the program folder, with its entry points; every call
// does nothing (and answers false) when the library or that entry point is missing. The keys it
// reports are posted to the window given to SetFilterKey until Free. UI thread only, except the
// reports, which the library makes on its own thread.
class CInputHookLibrary
{
public:
    CInputHookLibrary();
    ~CInputHookLibrary();
    CInputHookLibrary(const CInputHookLibrary&) = delete;
    CInputHookLibrary& operator=(const CInputHookLibrary&) = delete;

    // Loads folder + "InputHook.so" and looks up its entry points; false when it cannot be loaded.
    bool Load(const std::string& folder);
    bool IsLoaded() const { return m_library.isLoaded(); }
    // Lets go of every lock, ends the reports and frees the library.
    void Free();

    bool HasLock() const { return m_lock != nullptr; }
    bool HasStartHook() const { return m_startHook != nullptr; }
    bool HasStopHook() const { return m_stopHook != nullptr; }

    bool StartHook();
    bool StopHook();
    bool RunAsTeacher(int flag);
    bool Lock(int flag);
    // The listed keys are posted to window as message, wParam the key.
    bool SetFilterKey(CMessageTarget* window, uint32_t message, const std::vector<uint32_t>& keys);

private:
    // Where reports go; the library holds a pointer to it while loaded.
    struct Mailbox
    {
        std::mutex mutex;
        CMessageTargetRef target; // guarded by mutex
    };
    static void Post(void* context, uint32_t message, uintptr_t wParam);
    static int IsOwnSyntheticEvent(uint32_t kind, uint32_t code);

    QLibrary m_library;
    OrvStartHook m_startHook = nullptr;
    OrvStopHook m_stopHook = nullptr;
    OrvSetFilterKey m_setFilterKey = nullptr;
    OrvRunAsTeacher m_runAsTeacher = nullptr;
    OrvLock m_lock = nullptr;
    std::unique_ptr<Mailbox> m_mailbox;
};
