// Under AddressSanitizer, linked into each program that runs the browser engine or GStreamer: what
// those libraries allocate for themselves is left out of the leak check by the place it was allocated
// at, where a suppression cannot tell it from a leak of ours.
//
// - The browser engine's code carries no names, so a suppression could only name its module, and a
//   pattern is matched against every frame of a stack: it also took every leak of ours made in code
//   that the engine calls (a slot for one of its signals, a page's override). An allocation whose
//   first frame past the allocator lies in the engine's code is the engine's own; a leak of ours has
//   our frame there.
// - glib keeps no frame pointers, so under the fast unwinder every block that glib allocates has the
//   stack "malloc, g_malloc", whoever asked for it: a glib result we forget to free looks like glib's
//   own table that it gives up when its quark table grows (allocated when glib loads). What glib
//   allocates while the program's libraries load, before the program's own initialisers run, is
//   glib's; a g_strdup or g_filename_to_uri of ours comes later.
//
// Objects that only such an allocation holds are left out with it. These programs also unwind every
// allocation's stack in full, so that a block glib allocated for us names the code that asked for it
// (the options in the environment come after these).

#if defined(__SANITIZE_ADDRESS__)

#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <link.h>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

// A library's executable segments, found once before any library initialiser runs, read-only after.
struct Module
{
    const char* name;
    struct
    {
        uintptr_t begin;
        uintptr_t end;
    } code[8];
    int segments = 0;

    bool Holds(uintptr_t pc) const
    {
        for (int i = 0; i < segments; ++i)
            if (pc >= code[i].begin && pc < code[i].end)
                return true;
        return false;
    }
};

Module g_engine{"libQt6WebEngineCore.so"};
Module g_glib{"libglib-2.0.so"};
// While the program's libraries run their initialisers.
std::atomic<bool> g_loading{false};
bool g_installed = false;

void OnMalloc(const volatile void* block, size_t)
{
    // The recorded stack: the allocator's interceptor, then the code that called it.
    void* trace[2];
    int thread = 0;
    if (__asan_get_alloc_stack(const_cast<void*>(block), trace, 2, &thread) != 2)
        return;
    const auto site = reinterpret_cast<uintptr_t>(trace[1]);
    if (g_engine.Holds(site) || (g_loading.load(std::memory_order_relaxed) && g_glib.Holds(site)))
        __lsan_ignore_object(const_cast<void*>(block));
}

void OnFree(const volatile void*) {}

void Install()
{
    if (g_installed)
        return;
    g_installed = true;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            for (Module* module : {&g_engine, &g_glib}) {
                if (!info->dlpi_name || !std::strstr(info->dlpi_name, module->name))
                    continue;
                for (int i = 0; i < info->dlpi_phnum && module->segments < int(std::size(module->code)); ++i) {
                    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
                        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                        module->code[module->segments++] = {begin, begin + segment.p_memsz};
                    }
                }
            }
            return 0;
        },
        nullptr);
    if (g_engine.segments > 0 || g_glib.segments > 0)
        __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
}

// The program's first code: the libraries are mapped, none of their initialisers has run.
void BeforeTheLibraries(int, char**, char**)
{
    g_loading = true;
    Install();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const g_beforeTheLibraries)(int, char**,
                                                                                 char**) = &BeforeTheLibraries;

// The program's own initialisers run once every library has run its own.
[[gnu::constructor(101)]] void AfterTheLibraries()
{
    Install();
    g_loading = false;
}

} // namespace

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

#endif
