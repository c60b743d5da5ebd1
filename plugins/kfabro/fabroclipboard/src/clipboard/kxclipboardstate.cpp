#include "kxclipboardstate.h"

#include "kfabrolog.h"

#include <QString>

#include <atomic>

namespace clpbrd {

namespace {

// This process's word, for when the session's cannot be had.
LONG g_localWord = KxClipboardState::Idle;
// Whether the loss has been logged since the memory was last had: each loss is
// said once, however many opens fail while it lasts.
std::atomic<bool> g_unsharedLogged{false};

void logUnshared(DWORD error)
{
    if (g_unsharedLogged.exchange(true))
        return;
    KFabroLog::instance()->log(
        QStringLiteral("KxClipboardState: shared memory unavailable, state kept in this "
                       "process: error ") +
            QString::number(error),
        KFabroLog::Error);
}

} // namespace

KxClipboardState::~KxClipboardState()
{
    if (m_word)
        UnmapViewOfFile(m_word);
}

const char16_t *KxClipboardState::name()
{
    return u"FabroClipboardState";
}

bool KxClipboardState::open(bool resetWhenOpened)
{
    if (m_word)
        return true;
    // Creates the memory, or attaches to it when it exists (ERROR_ALREADY_EXISTS).
    const HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name());
    if (mapping) {
        // The view keeps the mapping; one too small for the word gives none.
        m_word = static_cast<LONG *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
        CloseHandle(mapping);
    }
    if (!m_word) {
        // Another kind of object under the name, or no memory.
        logUnshared(GetLastError());
        return false;
    }
    g_unsharedLogged = false;
    if (resetWhenOpened)
        InterlockedExchange(m_word, Idle);
    return true;
}

LONG volatile *KxClipboardState::word()
{
    return m_word ? m_word : &g_localWord;
}

template <typename Change> int KxClipboardState::update(Change change)
{
    LONG volatile *target = word();
    LONG current = InterlockedCompareExchange(target, 0, 0);
    for (;;) {
        const LONG next = change(current);
        const LONG seen = InterlockedCompareExchange(target, next, current);
        if (seen == current)
            return next;
        current = seen;
    }
}

int KxClipboardState::value()
{
    return InterlockedCompareExchange(word(), 0, 0);
}

void KxClipboardState::markChanged()
{
    update([](LONG word) {
        if (word == Idle)
            return LONG(Queued);
        if (word == Capturing)
            return LONG(Overtaken);
        return word;
    });
}

void KxClipboardState::beginCapture()
{
    update([](LONG word) { return word == Idle || word == Queued ? LONG(Capturing) : word; });
}

void KxClipboardState::endCapture()
{
    update([](LONG) { return LONG(Idle); });
}

void KxClipboardState::abandonCapture()
{
    update([](LONG) { return LONG(Overtaken); });
}

} // namespace clpbrd
