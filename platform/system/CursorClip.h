#pragma once

#include <memory>

// Holds the mouse cursor where it is, as confining it to a rectangle of zero size at its position
// does: four pointer barriers around it. Clicks still go where the cursor is; only its movement
// stops. Without a display, or without pointer barriers on the server, nothing is held and Clip
// answers false. UI thread only.
class CCursorClip
{
public:
    CCursorClip();
    ~CCursorClip();
    CCursorClip(const CCursorClip&) = delete;
    CCursorClip& operator=(const CCursorClip&) = delete;

    // Holds the cursor at its current position; again moves the hold there.
    bool Clip();
    // Lets the cursor move again; nothing when it is not held.
    void Release();
    bool IsClipped() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
