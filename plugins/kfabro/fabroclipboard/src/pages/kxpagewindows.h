// The suite's page windows that are told of what happens: the task panes and
// the pages' message windows. The module owns one list and publishes it for
// its whole life; the page notifications (kxpagenotifications.h) go to the
// windows of the published list. When the last window leaves through a
// remove (command 4), the add-on is suspended until a window is added again.
//
// Guarantees:
// - The list is read and changed under its own lock, from any thread; windows
//   that are gone leave it when they are found gone.
// - A window is added only while it is a live window. Add and remove resume
//   and suspend whatever handle they carry: a remove that leaves the list
//   empty (also when it was empty before) suspends.
// - Publishing and withdrawing share one process-wide lock with the readers
//   of the published list: a list is never read after withdraw() returned.
// - The "startUp" message reaches each task pane within 5 seconds or not at
//   all: a pane that hangs does not hold the caller.
#pragma once

#include <windows.h>

#include <QList>
#include <QMutex>
#include <QVariantHash>

#include <atomic>

namespace clpbrd {

class KxPageWindows
{
public:
    KxPageWindows() = default;
    // Withdraws the list when it is the published one.
    ~KxPageWindows();
    KxPageWindows(const KxPageWindows &) = delete;
    KxPageWindows &operator=(const KxPageWindows &) = delete;

    // Makes this the list the page notifications go to, in place of any other.
    void publish();
    // Stops the notifications from reaching this list, when it is the published one.
    void withdraw();

    // Command 3: a live window joins (once); whatever the handle, the add-on is
    // no longer suspended.
    void add(HWND window);
    // Command 4: the window leaves; true when the list is empty then (whatever
    // the handle), and the add-on suspended.
    bool remove(HWND window);
    bool isSuspended() const { return m_suspended; }

    // Sends `message` (a QVariant in a QDataStream, dwData 2, the word
    // parameter `panel`) to every task pane; each pane that took it, or that
    // is still alive after a failed send, joins the list.
    void sendToTaskPanes(HWND panel, const QVariantHash &message);

    // The windows to notify: the list with the pages' message windows found
    // now added, without the windows that are gone.
    QList<HWND> collectThreadRunnerWindows();
    // The list as it stands.
    QList<HWND> windows() const;
    // Drops the windows.
    void forget(const QList<HWND> &gone);

    // collectThreadRunnerWindows of the published list into `windows`; false,
    // leaving `windows` alone, when no list is published.
    static bool collectPublished(QList<HWND> *windows);
    // Drops windows found gone from the published list, when there is one.
    static void forgetPublished(const QList<HWND> &gone);

private:
    // Adds a window unless the list holds it; expects the lock.
    void appendLocked(HWND window);

    mutable QMutex m_mutex;
    QList<HWND> m_windows;
    std::atomic<bool> m_suspended{false};
};

} // namespace clpbrd
