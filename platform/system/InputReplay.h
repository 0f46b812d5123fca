#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Flags of a replayed mouse event, as remote input is replayed.
constexpr uint32_t MOUSEEVENTF_MOVE = 0x0001;
constexpr uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
constexpr uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;
constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;

// The extra-information value every input event that the client makes itself carries ("ORVN").
constexpr uint32_t kSyntheticInputMarker = 0x4F52564E;

// Kinds of injected events, as the own-event log keeps them.
enum class SyntheticKind : uint8_t { Motion, ButtonDown, ButtonUp, KeyDown, KeyUp };

// Remote input replayed into this machine's display. X11 events carry no extra information, so
// events made here are told apart from the user's in two ways: the server delivers them from its
// XTEST device (XInput 2 names it as the source), and every event injected with the marker is also
// noted here with its kind and button or key code, so that a listener can ask whether an XTEST
// event it sees is one of ours (another XTEST client's events are not in the log).
class IInputReplay
{
public:
    virtual ~IInputReplay() = default;
    virtual bool Open(std::string& error) = 0;
    // Absolute position: 0..65535 across the screen's width and height.
    virtual void MouseEvent(uint32_t flags, int x, int y, uint32_t extra) = 0;
    virtual void KeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags, uint32_t extra) = 0;

    // True, once, when an event of this kind and code was injected with the marker in the last two
    // seconds (a listener calls it for each XTEST event it sees).
    bool TakeOwnEvent(SyntheticKind kind, uint32_t code);

protected:
    void NoteOwnEvent(SyntheticKind kind, uint32_t code);

private:
    struct Noted
    {
        SyntheticKind kind;
        uint32_t code;
        uint64_t tickMs;
    };
    std::vector<Noted> m_noted; // guarded by m_mutex
    std::mutex m_mutex;
};

// The display's input through XTest when it can be opened; with ORVANTA_INPUT_DEVICE=null, or
// without a display, a device that records the events instead.
std::unique_ptr<IInputReplay> CreateInputReplay();
std::unique_ptr<IInputReplay> CreateXTestInputReplay();

// Records what would have been injected (tests and machines without a display).
class CNullInputReplay : public IInputReplay
{
public:
    struct Record
    {
        bool mouse = false;
        uint32_t flags = 0;
        int x = 0;
        int y = 0;
        uint8_t key = 0;
        uint32_t extra = 0;
    };
    bool Open(std::string&) override { return true; }
    void MouseEvent(uint32_t flags, int x, int y, uint32_t extra) override;
    void KeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags, uint32_t extra) override;
    const std::vector<Record>& Records() const { return m_records; }
    void Clear() { m_records.clear(); }

private:
    std::vector<Record> m_records;
};

// The X keysym of a virtual-key code; 0 for codes without one.
uint32_t VirtualKeyToKeysym(uint8_t virtualKey);
