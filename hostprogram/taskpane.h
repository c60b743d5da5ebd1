// The suite's online task pane of a program, as the add-on finds it: a message
// window of class "{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}" titled
// "__KONLINETASKPANE_WINDOW__". The add-on greets it with "startUp" when it
// starts and then counts it among the windows it notifies.
//
// Thread-safety: the user-interface thread only.
#pragma once

#include "copydatainbox.h"

#include <QVariantHash>

class TaskPane
{
public:
    // Opens the task pane's window in the inbox's program.
    explicit TaskPane(CopyDataInbox &inbox);
    ~TaskPane();
    TaskPane(const TaskPane &) = delete;
    TaskPane &operator=(const TaskPane &) = delete;

    HWND window() const { return m_window; }
    // The hashes that came with data word 2 (a QDataStream of a QVariant holding
    // a QVariantHash, as the add-on writes them), oldest first.
    QList<QVariantHash> actions() const;
    // How many of them were {"action": "startUp"}.
    int startUpCount() const;

    static QVariantHash decodeAction(const QByteArray &bytes);

private:
    CopyDataInbox &m_inbox;
    HWND m_window = nullptr;
};
