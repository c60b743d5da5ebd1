#include "kxclipboardstate.h"

#include "kfabrolog.h"

#include <QString>

#include <atomic>

namespace clpbrd {

namespace {

// This process's word, for when the session's cannot be had.
LONG g_localWord = KxClipboardState::Idle;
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
    if (m_mapping)
        CloseHandle(m_mapping);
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
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name());
    if (m_mapping)
        m_word = static_cast<LONG *>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
    if (!m_word) {
        // Someone else's object under the name, or one too small for the word.
        logUnshared(GetLastError());
        if (m_mapping)
            CloseHandle(m_mapping);
        m_mapping = nullptr;
        return false;
    }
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

} // namespace clpbrd
