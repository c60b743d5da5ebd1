// Paste from the history, for the history manager: page command 8 (one item)
// and command 34 (a queue of items), each into the window the page names.
//
// pasteItem puts the item on the clipboard and has the paste panel type
// Ctrl+V into the target after "postDelay"; queuePasteItems queues pastes that
// run one after another: the first 100 ms after the command, each next one
// 300 ms after the previous one began, but never sooner than 250 ms after the
// previous one's Ctrl+V was sent, so that a long "postDelay" cannot paste the
// next item instead. Ctrl+V is asked for only after the item is on the
// clipboard (put there now, or still there from the last paste) and only for
// a live target window; every other request ends without keys, logged without
// content.
//
// Guarantees: the timers are this object's children (none outlives it); the
// callbacks it was given run on its thread, inside its calls and timers.
// Thread-safety: the user-interface thread.
#pragma once

#include "pastetask.h"

#include <windows.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace clpbrd {

class MainWindow;

class KxPasteQueue : public QObject
{
public:
    // Puts the item on the clipboard, or finds it there from the last paste;
    // false when it is not there.
    using PutOnClipboard = std::function<bool(const QString &md5, bool collect)>;
    // The item about to be pasted (the manager's last pasted md5).
    using Pasting = std::function<void(const QString &md5)>;

    KxPasteQueue(PutOnClipboard putOnClipboard, Pasting pasting, QObject *parent);

    // The panel that types the keys; without one nothing is pasted.
    void setPanel(MainWindow *panel);

    void pasteItem(const QString &md5, bool collect, HWND target);
    void queuePasteItems(const QString &request, HWND target);
    // Runs the next queued paste (the manager's slot onPasteItem).
    void runNext();
    // The pastes still waiting, the next one first.
    QList<PasteTask> pending() const { return m_queue; }

private:
    // Arms the next queued paste, or ends the chain when nothing waits.
    void continueChain(qint64 waitMs);

    PutOnClipboard m_putOnClipboard;
    Pasting m_pasting;
    QPointer<MainWindow> m_panel;
    QList<PasteTask> m_queue;
    // From the arming of the first run until the last one's Ctrl+V is sent.
    bool m_chainRunning = false;
};

} // namespace clpbrd
