#include "classroom/InputHookLibrary.h"

#include "platform/system/SyntheticInput.h"

#include <QString>

CInputHookLibrary::CInputHookLibrary() : m_mailbox(std::make_unique<Mailbox>()) {}

CInputHookLibrary::~CInputHookLibrary()
{
    Free();
}

bool CInputHookLibrary::Load(const std::string& folder)
{
    Free();
    m_library.setFileName(QString::fromStdString(folder + kInputHookLibrary));
    if (!m_library.load())
        return false;
    m_startHook = reinterpret_cast<OrvStartHook>(m_library.resolve(kInputHookStartHook));
    m_stopHook = reinterpret_cast<OrvStopHook>(m_library.resolve(kInputHookStopHook));
    m_setFilterKey = reinterpret_cast<OrvSetFilterKey>(m_library.resolve(kInputHookSetFilterKey));
    m_runAsTeacher = reinterpret_cast<OrvRunAsTeacher>(m_library.resolve(kInputHookRunAsTeacher));
    m_lock = reinterpret_cast<OrvLock>(m_library.resolve(kInputHookLock));
    if (auto check = reinterpret_cast<OrvSetSyntheticCheck>(m_library.resolve(kInputHookSetSyntheticCheck)))
        check(&CInputHookLibrary::IsOwnSyntheticEvent);
    return true;
}

void CInputHookLibrary::Free()
{
    if (!m_library.isLoaded())
        return;
    if (m_lock)
        m_lock(0);
    if (m_stopHook)
        m_stopHook();
    if (m_setFilterKey)
        m_setFilterKey(nullptr, 0, nullptr, 0);
    {
        // A report the library is making now still finds the mailbox, but no target.
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->target = CMessageTargetRef();
    }
    m_startHook = nullptr;
    m_stopHook = nullptr;
    m_setFilterKey = nullptr;
    m_runAsTeacher = nullptr;
    m_lock = nullptr;
    // The library stays mapped (it is linked so), so its worker never runs without its code.
    m_library.unload();
}

bool CInputHookLibrary::StartHook()
{
    return m_startHook && m_startHook() != 0;
}

bool CInputHookLibrary::StopHook()
{
    return m_stopHook && m_stopHook() != 0;
}

bool CInputHookLibrary::RunAsTeacher(int flag)
{
    return m_runAsTeacher && m_runAsTeacher(flag ? 1u : 0u) != 0;
}

bool CInputHookLibrary::Lock(int flag)
{
    return m_lock && m_lock(flag ? 1u : 0u) != 0;
}

bool CInputHookLibrary::SetFilterKey(CMessageTarget* window, uint32_t message, const std::vector<uint32_t>& keys)
{
    if (!m_setFilterKey)
        return false;
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->target = window ? window->MessageRef() : CMessageTargetRef();
    }
    const OrvHookWindow hookWindow{&CInputHookLibrary::Post, m_mailbox.get()};
    return m_setFilterKey(&hookWindow, message, keys.data(), uint32_t(keys.size())) != 0;
}

void CInputHookLibrary::Post(void* context, uint32_t message, uintptr_t wParam)
{
    auto* mailbox = static_cast<Mailbox*>(context);
    std::lock_guard lock(mailbox->mutex);
    mailbox->target.PostMessage(message, WPARAM(wParam), 0);
}

int CInputHookLibrary::IsOwnSyntheticEvent(uint32_t kind, uint32_t code)
{
    return TakeSyntheticInput(static_cast<SyntheticKind>(kind), code) ? 1 : 0;
}
