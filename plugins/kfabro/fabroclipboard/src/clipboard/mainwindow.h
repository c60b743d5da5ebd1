// The paste panel: a small frameless, always-on-top window that never takes the
// activation. The module makes it once; its window handle is what the task
// panes get with "startUp". The add-on never shows it.
//
// Its other job is the last step of a paste from the history: after the item
// is on the clipboard, it waits "postDelay" milliseconds (group
// "multiclipboard", default 50, read once; a value that is no number, or a
// negative one, gives 50), brings the window the user came from to the front
// and types Ctrl+V into it with synthetic input.
//
// Guarantees:
// - Keys go only to a live window that came to the front: no target, a target
//   that is gone by the time the keys are due, or one that cannot be brought
//   to the front gets nothing, and neither does any other window; the
//   component log says which (never what was pasted).
// - Each postCtrlV gives its own Ctrl+V, into the target as it stood at that
//   call, from the event loop postDelay() ms later, never inside the call.
// - Nothing runs once the panel is gone (its timers go with it).
//
// Thread-safety: the user-interface thread.
#pragma once

#include <windows.h>

#include <QWidget>

#include <functional>

namespace clpbrd {

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    int postDelay() const { return m_postDelay; }
    // The window the next paste without a target of its own goes to; null
    // until a paste names one.
    HWND targetWindow() const { return m_targetWindow; }

    // A non-null `target` becomes the target window; postDelay() ms later the
    // target as it is now gets Ctrl+V. `sent` runs right after that step,
    // whether the keys could be sent or not (not at all once the panel is gone).
    void postCtrlV(HWND target, std::function<void()> sent = nullptr);

public slots:
    // Ctrl+V, and Esc, into the target window now.
    void onPostCtrlV();
    void onPostEsc();

private:
    HWND m_targetWindow = nullptr;
    int m_postDelay = 50;
};

} // namespace clpbrd
