#include "kxmulticliplistener.h"

#include "kfabrolog.h"
#include "kxpagecommands.h"
#include "kxpageprotocol.h"
#include "kxshopsettings.h"

#include <QDateTime>
#include <QMutexLocker>

#include <cstring>

namespace clpbrd {

namespace {

const char16_t kWindowClass[] = u"FabroClipboardWnd";
const DWORD kChainTimeoutMs = 5000;
// While the user-interface thread waits for the worker to end, it looks for
// messages sent to it this often.
const DWORD kStopPollMs = 10;

// The listener, created and destroyed on the user-interface thread; the worker
// holds its own pointer and never reads this one.
KxMultiClipListener *g_listener = nullptr;
// Set when AddClipboardFormatListener succeeded; never cleared.
bool g_formatListener = false;
// The one capture on request of the listener's life, which is the module's:
// it ends when the module goes, and a module loaded again starts afresh.
bool g_capturedOnce = false;

// Constant-initialised and never destroyed: the module's end takes it while
// the module's other statics are being destroyed at the unload.
QBasicMutex g_processingMutex;

QBasicMutex &processingMutex()
{
    return g_processingMutex;
}

using ClipboardListenerFunction = BOOL(WINAPI *)(HWND);
using MessageFilterFunction = BOOL(WINAPI *)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);

// An export of a system library, looked up at run time as on older Windows;
// through void*, since the export's true type is Function.
template <typename Function> Function exportedFunction(HMODULE library, const char *name)
{
    FARPROC proc = library ? GetProcAddress(library, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void *>(proc));
}

// A payload that the command would read and that is larger than any page
// sends: it is neither copied nor decoded, and the command goes unanswered
// (its request key is inside it). Said in a warning line.
bool isOversizedPayload(ULONG_PTR command, const COPYDATASTRUCT *copy)
{
    PagePayload payload = PagePayload::None;
    if (!copy || copy->cbData <= static_cast<DWORD>(pagecommand::kMaxPayloadBytes) ||
        !pagecommand::payloadOf(command, &payload) || payload == PagePayload::None)
        return false;
    KFabroLog::instance()->log(QStringLiteral("page command %1 refused: a payload of %2 bytes")
                                   .arg(command)
                                   .arg(copy->cbData),
                               KFabroLog::Warning);
    return true;
}

} // namespace

KxMultiClipListener *KxMultiClipListener::instance()
{
    return g_listener;
}

bool KxMultiClipListener::usesFormatListener()
{
    return g_formatListener;
}

void KxMultiClipListener::addReceiver(INotifyMultiClipbrdDataChanged *receiver)
{
    if (!g_listener)
        g_listener = new KxMultiClipListener;
    QMutexLocker lock(&g_listener->m_queueMutex);
    g_listener->m_receivers.append(receiver);
}

void KxMultiClipListener::setCommandReceiver(IKxPageCommandReceiver *receiver)
{
    if (!g_listener && !receiver)
        return;
    if (!g_listener)
        g_listener = new KxMultiClipListener;
    g_listener->m_commands = receiver;
}

void KxMultiClipListener::start()
{
    if (!g_listener)
        g_listener = new KxMultiClipListener;
    if (g_listener->m_window)
        return;
    g_listener->startListening();
}

void KxMultiClipListener::startListening()
{
    m_instance = GetModuleHandleA(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &KxMultiClipListener::wndProc;
    windowClass.hInstance = m_instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass); // a class left registered serves as well

    // A top-level window, not a message-only one: FindWindowW of a second start
    // finds it from any process of the desktop.
    m_window =
        CreateWindowExW(0, kWindowClass, kWindowClass, 0, 0, 0, 0, 0, nullptr, nullptr, m_instance, nullptr);
    // Windows 7 and later only, which is every Windows here: let pages of lower
    // integrity send their commands.
    if (IsWindow(m_window)) {
        auto filter = exportedFunction<MessageFilterFunction>(GetModuleHandleW(u"User32.dll"),
                                                              "ChangeWindowMessageFilterEx");
        if (filter)
            filter(m_window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    }

    m_user32 = LoadLibraryW(u"User32.dll");
    auto addListener = exportedFunction<ClipboardListenerFunction>(m_user32, "AddClipboardFormatListener");
    if (addListener && addListener(m_window)) {
        g_formatListener = true;
    } else {
        if (m_user32)
            FreeLibrary(m_user32);
        m_user32 = nullptr;
        m_nextViewer = SetClipboardViewer(m_window);
    }

    m_events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_events[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &processClipData, this, 0, &m_threadId));
}

void KxMultiClipListener::stopListening()
{
    if (!m_window)
        return;
    if (m_user32) {
        auto removeListener =
            exportedFunction<ClipboardListenerFunction>(m_user32, "RemoveClipboardFormatListener");
        if (removeListener)
            removeListener(m_window);
    } else {
        ChangeClipboardChain(m_window, m_nextViewer.load());
        m_nextViewer = nullptr;
    }
}

void KxMultiClipListener::removeReceiver(INotifyMultiClipbrdDataChanged *receiver)
{
    KxMultiClipListener *listener = g_listener;
    if (!listener)
        return;
    {
        QMutexLocker lock(&listener->m_queueMutex);
        listener->m_receivers.removeAll(receiver);
    }
    // The listener stops whether or not other receivers remain.
    listener->stopListening();
    listener->stopWorker();
    g_listener = nullptr;
    g_capturedOnce = false;
    delete listener;
    if (receiver)
        receiver->release();
}

void KxMultiClipListener::stopWorker()
{
    m_stopping = true;
    if (!m_thread)
        return;
    if (!processingMutex().tryLock()) {
        // A capture runs, or is about to begin: tell it, as a newer change
        // would, that its content is stale, so that it stops at the next format
        // it fetches (and asks no more of an owner that does not answer). The
        // wait is then one request to that owner at most, which the clipboard
        // bounds.
        KFabroLog::instance()->log(QStringLiteral("KxMultiClipListener: stop waits for the running capture"),
                                   KFabroLog::Info);
        KxClipboardState state;
        state.open(false);
        state.abandonCapture();
    } else {
        processingMutex().unlock();
    }
    SetEvent(m_events[0]);
    // The capture may need this thread meanwhile (an owner here renders a format,
    // a send to one of its windows): keep handling what is sent to it.
    while (WaitForSingleObject(m_thread, kStopPollMs) == WAIT_TIMEOUT) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
}

KxMultiClipListener::~KxMultiClipListener()
{
    if (m_thread)
        CloseHandle(m_thread);
    if (m_window)
        DestroyWindow(m_window);
    // No window of the class is left, and the procedure is this module's code.
    UnregisterClassW(kWindowClass, m_instance);
    if (m_user32)
        FreeLibrary(m_user32);
    for (HANDLE &event : m_events) {
        if (event != INVALID_HANDLE_VALUE && event)
            CloseHandle(event);
        event = INVALID_HANDLE_VALUE;
    }
    // Changes still queued are dropped unprocessed.
    m_queue.clear();
}

void KxMultiClipListener::captureCurrentOnce()
{
    if (!g_listener || !g_formatListener || g_capturedOnce)
        return;
    g_capturedOnce = true;
    g_listener->onClipboardChanged(0, 0);
}

void KxMultiClipListener::passToNextViewer(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const HWND next = m_nextViewer)
        SendMessageTimeout(next, message, wParam, lParam, SMTO_NORMAL, kChainTimeoutMs, nullptr);
}

void KxMultiClipListener::onClipboardChanged(WPARAM wParam, LPARAM lParam)
{
    if (m_commands && m_commands->isSuspended()) {
        passToNextViewer(WM_DRAWCLIPBOARD, wParam, lParam);
        return;
    }
    if (!m_state.isOpen())
        m_state.open(true);
    m_state.markChanged();
    MSG change{};
    change.message = kChangeMessage;
    change.wParam = wParam;
    change.lParam = lParam;
    {
        QMutexLocker lock(&m_queueMutex);
        m_queue.push_back(change);
    }
    SetEvent(m_events[1]);
}

LRESULT CALLBACK KxMultiClipListener::wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    KxMultiClipListener *listener = g_listener;
    if (!listener || hwnd != listener->m_window)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return listener->handleMessage(message, wParam, lParam);
}

LRESULT KxMultiClipListener::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool suspended = m_commands && m_commands->isSuspended();
    const auto copyData = [&]() {
        const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        if (!copy)
            return QByteArray();
        // A length without data is no payload.
        if (!copy->lpData || copy->cbData == 0)
            return QByteArray();
        return QByteArray(static_cast<const char *>(copy->lpData), static_cast<int>(copy->cbData));
    };
    const auto commandOf = [&]() -> ULONG_PTR {
        const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        return copy ? copy->dwData : 0;
    };

    switch (message) {
    case WM_CHANGECBCHAIN:
        if (reinterpret_cast<HWND>(wParam) == m_nextViewer)
            m_nextViewer = reinterpret_cast<HWND>(lParam);
        else
            passToNextViewer(message, wParam, lParam);
        return 0;
    case WM_DRAWCLIPBOARD:
    case WM_CLIPBOARDUPDATE:
        if (!suspended && isListenClipboardOn())
            onClipboardChanged(wParam, lParam);
        else if (message == WM_DRAWCLIPBOARD)
            passToNextViewer(message, wParam, lParam);
        return 0;
    case WM_COPYDATA: {
        const ULONG_PTR command = commandOf();
        if (suspended && command != 3 && command != 4)
            return DefWindowProcW(m_window, message, wParam, lParam);
        if (isOversizedPayload(command, reinterpret_cast<const COPYDATASTRUCT *>(lParam)))
            return 0;
        dispatchPageCommand(command, copyData(), wParam);
        return 0;
    }
    case 6:
        if (suspended)
            return DefWindowProcW(m_window, message, wParam, lParam);
        if (m_commands)
            m_commands->onHostMessage(static_cast<int>(wParam));
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

void KxMultiClipListener::dispatchPageCommand(ULONG_PTR command, const QByteArray &payload, WPARAM wParam)
{
    const PageCommandArgument argument = decodePageCommand(command, payload);
    if (!argument.known || !m_commands)
        return;
    m_commands->onPageCommand(command, argument, reinterpret_cast<HWND>(wParam));
}

void KxMultiClipListener::runWorker()
{
    for (;;) {
        const DWORD woken = WaitForMultipleObjectsEx(2, m_events, FALSE, INFINITE, TRUE);
        if (woken == WAIT_OBJECT_0)
            return;
        if (woken != WAIT_OBJECT_0 + 1)
            continue;
        // Every change queued by now, and those that come while the receivers run.
        for (;;) {
            QMutexLocker processing(&processingMutex());
            std::deque<MSG> changes;
            QList<INotifyMultiClipbrdDataChanged *> receivers;
            {
                QMutexLocker lock(&m_queueMutex);
                if (m_stopping)
                    return;
                changes.swap(m_queue);
                receivers = m_receivers;
            }
            if (changes.empty())
                break;
            KFabroLog::instance()->log(QStringLiteral("***processClipData beign"), KFabroLog::Info);
            const qint64 start = QDateTime::currentMSecsSinceEpoch();
            KxClipboardState state;
            state.open(false);
            state.beginCapture();
            for (INotifyMultiClipbrdDataChanged *receiver : receivers) {
                if (receiver)
                    receiver->notifyClipbrdDataChanged();
            }
            // The viewer chain hears of each change after the receivers.
            for (const MSG &change : changes) {
                if (const HWND next = m_nextViewer)
                    SendMessageTimeout(next, WM_DRAWCLIPBOARD, change.wParam, change.lParam, SMTO_NORMAL,
                                       kChainTimeoutMs, nullptr);
            }
            state.endCapture();
            KFabroLog::instance()->log(QStringLiteral("***processClipData finished cost ") +
                                           QString::number(QDateTime::currentMSecsSinceEpoch() - start),
                                       KFabroLog::Info);
        }
    }
}

unsigned WINAPI processClipData(void *listener)
{
    // The receivers read the clipboard through OLE on this thread.
    OleInitialize(nullptr);
    static_cast<KxMultiClipListener *>(listener)->runWorker();
    OleUninitialize();
    return 0;
}

} // namespace clpbrd
