// The WM_COPYDATA that the windows of one simulated program received (its page
// window, its task pane), collected as they come. The program keeps what its
// windows record; the inbox takes it over on the program's own thread, where
// nothing new can be recorded meanwhile, so that each message is taken once
// and the program's record does not grow for the length of a session.
//
// Thread-safety: the user-interface thread only.
#pragma once

#include <kplatform/simulation.h>

#include <QByteArray>
#include <QList>

class CopyDataInbox
{
public:
    struct Message
    {
        WPARAM wParam = 0;
        ULONG_PTR dwData = 0;
        QByteArray bytes;
    };

    explicit CopyDataInbox(kplatform::control::SimulatedApplication &program);

    kplatform::control::SimulatedApplication &program() { return m_program; }

    // What `window` received, oldest first, from index `from` on.
    QList<Message> received(HWND window, int from = 0);
    int count(HWND window);

private:
    void collect();

    kplatform::control::SimulatedApplication &m_program;
    QList<QPair<HWND, Message>> m_messages;
};
