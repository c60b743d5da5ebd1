// The paste panel: a small frameless, always-on-top window that never takes the
// activation. The module makes it once; its window handle is what the task
// panes get with "startUp". The add-on never shows it.
//
// What it does now: the window and its settings ("postDelay" of the group
// "multiclipboard", default 50 ms, read once). The paste itself (Ctrl+V into
// the window the user came from) is not built yet.
//
// Thread-safety: the user-interface thread.
#pragma once

#include <QWidget>

namespace clpbrd {

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    int postDelay() const { return m_postDelay; }

private:
    int m_postDelay = 50;
};

} // namespace clpbrd
