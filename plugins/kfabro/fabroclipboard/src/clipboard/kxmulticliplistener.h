// The process-wide clipboard listener and its worker thread.
//
// The listener owns the hidden top-level window "FabroClipboardWnd" (found by
// FindWindowW from any process of the desktop): it hears every clipboard change
// of the desktop, takes the host's message 6 of a second start and the pages'
// WM_COPYDATA commands, which it decodes and hands to its command receiver
// (IKxPageCommandReceiver). A clipboard change is not handled on the user-interface
// thread: the window procedure marks the capture state (KxClipboardState),
// queues the change and wakes the worker, which hands it to the receivers (the
// history manager) under the process-wide processing mutex.
//
// Guarantees:
// - The window, its class and its clipboard hook are made and taken down on the
//   user-interface thread, which calls start, addReceiver and removeReceiver.
// - Each wake-up of the worker takes every change queued by then and runs the
//   receivers once for them (they read the clipboard as it is when they run),
//   then looks again before it waits: a burst of copies leaves no backlog.
// - A change and the processing mutex are taken together, so a stop never
//   finds the mutex free while the worker holds a change it has not handled.
// - The worker initialises OLE on its own thread before it calls the receivers
//   and uninitialises it when it ends.
// - removeReceiver stops the listener: changes still queued are dropped; a
//   capture that runs is marked overtaken and the call waits (handling messages
//   sent to the user-interface thread meanwhile) until the worker has ended;
//   the receiver is then released on the user-interface thread. No code of the
//   listener or its receivers runs after removeReceiver has returned, so the
//   module may be unloaded then.
// Not guaranteed: that a change is captured while the add-on is suspended or
// "listenClipbrd" is off (nothing is queued then).
#pragma once

#include "ikxpagecommandreceiver.h"
#include "inotifymulticlipbrddatachanged.h"
#include "kxclipboardstate.h"

#include <windows.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <deque>

namespace clpbrd {

class KxMultiClipListener
{
public:
    // The listener, or null.
    static KxMultiClipListener *instance();
    // Makes the listener when there is none (without starting it) and adds the receiver.
    static void addReceiver(INotifyMultiClipbrdDataChanged *receiver);
    // Makes the listener when there is none and starts listening; there is no second start.
    static void start();
    // The receiver of the window's page commands and host messages, in place
    // of the one before; null drops them. Makes the listener for a receiver
    // when there is none. The receiver must outlive its use: it is replaced,
    // or the listener stops, before it goes.
    static void setCommandReceiver(IKxPageCommandReceiver *receiver);
    // Removes the receiver, stops the listener and releases the receiver (see above).
    static void removeReceiver(INotifyMultiClipbrdDataChanged *receiver);
    // Queues a change for what the clipboard holds now, once in the listener's
    // life (which is the module's), and only while the clipboard format
    // listener is in use (host requests 2 and 3).
    static void captureCurrentOnce();

    static LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window() const { return m_window; }
    // Whether the window hears changes as a clipboard format listener (else through
    // the viewer chain).
    static bool usesFormatListener();

    // The message a queued change carries.
    static const UINT kChangeMessage = WM_APP + 1;

private:
    friend unsigned WINAPI processClipData(void *listener);

    KxMultiClipListener() = default;
    ~KxMultiClipListener();

    void startListening();
    void stopListening();
    void onClipboardChanged(WPARAM wParam, LPARAM lParam);
    void passToNextViewer(UINT message, WPARAM wParam, LPARAM lParam);
    void dispatchPageCommand(ULONG_PTR command, const QByteArray &payload, WPARAM wParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void stopWorker();
    void runWorker();

    HWND m_window = nullptr;
    std::atomic<HWND> m_nextViewer{nullptr}; // changed on the user-interface thread, read by the worker too
    HMODULE m_user32 = nullptr;
    HINSTANCE m_instance = nullptr;
    QList<INotifyMultiClipbrdDataChanged *> m_receivers;
    IKxPageCommandReceiver *m_commands = nullptr; // the user-interface thread's
    unsigned m_threadId = 0;
    HANDLE m_thread = nullptr;
    KxClipboardState m_state; // the user-interface thread's view of the word
    HANDLE m_events[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE}; // quit, work
    QMutex m_queueMutex;
    std::deque<MSG> m_queue; // changes the worker has not taken, oldest first
    std::atomic<bool> m_stopping{false};
};

// The worker thread's function; its argument is the listener.
unsigned WINAPI processClipData(void *listener);

} // namespace clpbrd
