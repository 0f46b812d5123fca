// Leaks on purpose what glib hands us: a g_strdup and a g_filename_to_uri result that are never
// freed, as the media player's code could forget a g_free. The leak check must report both, with
// the code of ours that asked for them, and nothing of what glib leaves itself: first the program
// makes quarks as GStreamer does, enough for glib's quark table to grow twice, each time giving up
// the table before (the first one allocated while glib loads).

#include <glib.h>

#include <string>

namespace {

// Keeps the compiler from seeing that the results are never used.
void* volatile g_sink = nullptr;

[[gnu::noinline]] void LeakGlibResults()
{
    g_sink = g_strdup("a copy nobody frees");
    g_sink = g_filename_to_uri("/tmp/a movie nobody plays.mpg", nullptr, nullptr);
    // The one pointer to each is dropped: two leaks.
    g_sink = nullptr;
}

} // namespace

int main()
{
    for (int i = 0; i < 5000; ++i)
        g_quark_from_string(("probe-quark-" + std::to_string(i)).c_str());
    LeakGlibResults();
    return 0;
}
