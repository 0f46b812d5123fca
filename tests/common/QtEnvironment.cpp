#ifdef ORVANTA_TEST_CORE_ONLY
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// On a real X display the application starts Mesa's GL driver for the shared context and unloads
// it again when it closes the display, before the leak check at exit: what the driver's globals
// still point to would then look leaked. The drivers loaded so far stay mapped to the end.
void KeepGlDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            if (path.find("_dri.so") != std::string_view::npos || path.find("libgallium") != std::string_view::npos)
                static_cast<std::vector<std::string>*>(out)->emplace_back(path);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// One application object for every suite that needs an event loop or widgets (an event loop only
// for a suite that links no window library).
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        // A runtime folder of the suite's own, for what the sound library and Qt keep there (and
        // what the clients a test starts keep): without one the sound library makes a folder of
        // its own under /tmp that nobody removes.
        std::string runtime = (std::filesystem::temp_directory_path() / "orvanta-runtime-XXXXXX").string();
        if (mkdtemp(runtime.data())) {
            m_runtimeDir = runtime;
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        // The course page view's browser shares its drawing contexts with the application's, and
        // refuses to run as root with its sandbox.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        if (geteuid() == 0)
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        m_app = std::make_unique<TestApplication>(m_argc, m_argv);
    }
    void TearDown() override
    {
        KeepGlDriversLoaded();
        m_app.reset();
        if (!m_runtimeDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_runtimeDir, ec);
        }
    }

private:
    int m_argc = 1;
    char m_name[16] = "orvanta-tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<TestApplication> m_app;
    std::string m_runtimeDir;
};

[[maybe_unused]] ::testing::Environment* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

// The sanitizers ask for these when they start (sanitizer builds only): the options CTest gives,
// for a suite run by hand, with the suppressions of third-party modules (tests/*.supp). What the
// environment says comes after them.
#ifdef ORVANTA_LSAN_OPTIONS
extern "C" const char* __lsan_default_options()
{
    return ORVANTA_LSAN_OPTIONS;
}
#endif
#ifdef ORVANTA_TSAN_OPTIONS
extern "C" const char* __tsan_default_options()
{
    return ORVANTA_TSAN_OPTIONS;
}
#endif

#if defined(__SANITIZE_THREAD__)
// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): until it executes, the child runs on the
// parent's memory, the race checker's bookkeeping of the parent included, and calls it there
// (close, dup3, sigaction). That spoils the parent's records: hand-offs after it are lost and
// races are reported that are none. In this build the child is a fork that the checker knows of,
// with the descriptor CLONE_PIDFD asks for.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    const int spawnFlags = CLONE_VM | CLONE_VFORK;
    const int known = spawnFlags | CLONE_PIDFD | CSIGNAL;
    if ((flags & spawnFlags) != spawnFlags || (flags & ~known) != 0 || (flags & CSIGNAL) != SIGCHLD)
        return real(fn, stack, flags, arg, parentTid, tls, childTid);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn(arg));
    if (pid > 0 && (flags & CLONE_PIDFD)) {
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        *reinterpret_cast<int*>(parentTid) = pidfd;
    }
    return pid;
}
#endif
