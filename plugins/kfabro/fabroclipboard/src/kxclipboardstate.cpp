#include "kxclipboardstate.h"

#include "kfabrolog.h"

#include <QString>

#include <atomic>
#include <cstring>

namespace clpbrd {

namespace {

// This process's word, for when the desktop's cannot be had.
std::atomic<qint32> g_localWord{KxClipboardState::Idle};
std::atomic<bool> g_unsharedLogged{false};

void logUnshared(const QSharedMemory &memory)
{
    if (g_unsharedLogged.exchange(true))
        return;
    KFabroLog::instance()->log(
        QStringLiteral("KxClipboardState: shared memory unavailable, state kept in this "
                       "process: ") +
            memory.errorString(),
        KFabroLog::Error);
}

} // namespace

KxClipboardState::KxClipboardState()
{
    m_memory.setKey(QLatin1String(key()));
}

KxClipboardState::~KxClipboardState()
{
    if (m_open)
        m_memory.detach();
}

const char *KxClipboardState::key()
{
    return "FabroClipboardState";
}

bool KxClipboardState::open(bool resetWhenOpened)
{
    if (m_open)
        return true;
    m_open = m_memory.create(sizeof(qint32), QSharedMemory::ReadWrite);
    if (!m_open && m_memory.error() == QSharedMemory::AlreadyExists)
        m_open = m_memory.attach(QSharedMemory::ReadWrite);
    if (!m_open) {
        logUnshared(m_memory);
        return false;
    }
    if (m_memory.size() < static_cast<int>(sizeof(qint32))) {
        // Someone else's segment under our key: not a word we can use.
        m_memory.detach();
        m_open = false;
        logUnshared(m_memory);
        return false;
    }
    if (resetWhenOpened)
        update([](qint32) { return qint32(Idle); });
    return true;
}

template <typename Change> int KxClipboardState::update(Change change)
{
    if (!m_open) {
        qint32 current = g_localWord.load();
        qint32 next = change(current);
        while (!g_localWord.compare_exchange_weak(current, next))
            next = change(current);
        return next;
    }
    if (!m_memory.lock())
        return Idle; // the word cannot be read; nobody is told to stop
    qint32 word = 0;
    std::memcpy(&word, m_memory.constData(), sizeof(word));
    word = change(word);
    std::memcpy(m_memory.data(), &word, sizeof(word));
    m_memory.unlock();
    return word;
}

int KxClipboardState::value()
{
    return update([](qint32 word) { return word; });
}

void KxClipboardState::markChanged()
{
    update([](qint32 word) {
        if (word == Idle)
            return qint32(Queued);
        if (word == Capturing)
            return qint32(Overtaken);
        return word;
    });
}

void KxClipboardState::beginCapture()
{
    update([](qint32 word) { return word == Idle || word == Queued ? qint32(Capturing) : word; });
}

void KxClipboardState::endCapture()
{
    update([](qint32) { return qint32(Idle); });
}

} // namespace clpbrd
