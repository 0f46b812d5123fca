#include "platform/system/SyntheticInput.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

constexpr int64_t kKeepMs = 2000;
// Enough for a burst of replayed motion; the oldest notes go first beyond it.
constexpr size_t kMaxNotes = 512;

struct Note
{
    SyntheticKind kind;
    uint32_t code;
    int64_t tickMs;
};

struct Ledger
{
    std::mutex mutex;
    std::vector<Note> notes; // guarded by mutex
};

Ledger& TheLedger()
{
    static Ledger ledger;
    return ledger;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void DropOld(std::vector<Note>& notes, int64_t now)
{
    std::erase_if(notes, [now](const Note& n) { return now - n.tickMs > kKeepMs; });
}

} // namespace

void NoteSyntheticInput(SyntheticKind kind, uint32_t code, uint32_t extra)
{
    if (extra != kSyntheticInputMarker)
        return;
    Ledger& ledger = TheLedger();
    const int64_t now = NowMs();
    std::lock_guard lock(ledger.mutex);
    DropOld(ledger.notes, now);
    if (ledger.notes.size() >= kMaxNotes)
        ledger.notes.erase(ledger.notes.begin());
    ledger.notes.push_back({kind, code, now});
}

bool TakeSyntheticInput(SyntheticKind kind, uint32_t code)
{
    Ledger& ledger = TheLedger();
    const int64_t now = NowMs();
    std::lock_guard lock(ledger.mutex);
    DropOld(ledger.notes, now);
    const auto it = std::find_if(ledger.notes.begin(), ledger.notes.end(),
                                 [&](const Note& n) { return n.kind == kind && n.code == code; });
    if (it == ledger.notes.end())
        return false;
    ledger.notes.erase(it);
    return true;
}

void ClearSyntheticInput()
{
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    ledger.notes.clear();
}
