// The capture state of the desktop's clipboard listener: one 32-bit word in the
// shared memory "FabroClipboardState", which every process of the session that
// uses the name sees, so that a running capture learns that a newer change has
// come and stops.
//
//   0 idle             the listener when it creates or first attaches the
//                      memory; the worker after a capture
//   1 change queued    the listener, on a change while the word is 0
//   2 capture runs     the worker before a capture, while the word is 0 or 1
//   3 overtaken        the listener, on a change while the word is 2
//
// The memory is the session's named mapping of the paging file, which is what
// QSharedMemory is on Windows (Qt's here would be System V memory of the whole
// machine, whose keys, 16 bits of a key file's inode, let unrelated processes
// meet). Each step is one atomic change of the word. When the memory cannot be
// had, the state is not shared: one word of this process stands in for it
// (said once in the component log for each loss: the first failed open since
// the memory was last opened), so the listener and the capture still agree
// within the process, and captures still run.
//
// Thread-safety: an object belongs to one thread; the words behind the objects
// are shared by all, and every step is atomic.
#pragma once

#include <windows.h>

namespace clpbrd {

class KxClipboardState
{
public:
    enum Value
    {
        Idle = 0,
        Queued = 1,
        Capturing = 2,
        Overtaken = 3
    };

    KxClipboardState() = default;
    ~KxClipboardState();
    KxClipboardState(const KxClipboardState &) = delete;
    KxClipboardState &operator=(const KxClipboardState &) = delete;

    // Creates the memory (4 bytes, read-write) or attaches to the existing one;
    // with `resetWhenOpened` the word becomes 0. False when neither worked: the
    // object then uses this process's word. Calling it again while open does nothing.
    bool open(bool resetWhenOpened);
    bool isOpen() const { return m_word != nullptr; }
    // Whether the word is the session's (the memory is open), not this process's own.
    bool isShared() const { return isOpen(); }

    int value();
    // A clipboard change: 0 becomes 1, 2 becomes 3.
    void markChanged();
    // A capture starts: 0 and 1 become 2.
    void beginCapture();
    // A capture has ended: the word becomes 0.
    void endCapture();
    // The listener ends: the word becomes 3 whatever it was, so that a capture
    // that runs, or is about to begin, stops at its next format.
    void abandonCapture();
    bool isOvertaken() { return value() == Overtaken; }

    // The name of the shared memory.
    static const char16_t *name();

private:
    // Applies `change` to the word atomically; returns the value after it.
    template <typename Change> int update(Change change);
    LONG volatile *word();

    LONG *m_word = nullptr;
};

} // namespace clpbrd
