// Leaks on purpose, from code of ours, so that a suite can show that the leak check a client runs
// under (its suppressions, its unwinder) still reports a leak that is not a third-party module's.

#include <cstdlib>

namespace {

void* volatile g_held = nullptr;

__attribute__((noinline)) void DropSome()
{
    for (int i = 0; i < 64; ++i)
        g_held = std::malloc(77);
    g_held = nullptr;
}

} // namespace

int main()
{
    DropSome();
    return 0;
}
