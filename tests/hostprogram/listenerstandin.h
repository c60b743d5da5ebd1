// The add-on's listener window "FabroClipboardWnd" played by a test: a
// top-level window of the test's thread that records the page commands it
// receives and can answer them as the add-on does, with page messages sent to
// the page's window from its own thread after the command has returned.
#pragma once

#include <windows.h>

#include <QByteArray>
#include <QList>

#include <functional>

class ListenerStandIn
{
public:
    struct Command
    {
        ULONG_PTR number = 0;
        QByteArray bytes;
        WPARAM wParam = 0;
    };
    // Called for each command on the test's thread; may queue answers with `answer`.
    using Handler = std::function<void(const Command &)>;

    ListenerStandIn();
    ~ListenerStandIn();

    HWND window() const { return m_window; }
    QList<Command> commands() const { return m_commands; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Sends page message `number` with `bytes` to `page` from the event loop, as
    // the add-on's message runner does.
    static void answer(HWND page, ULONG_PTR number, const QByteArray &bytes);
    // Sends it now, from the calling thread.
    static void sendNow(HWND page, ULONG_PTR number, const QByteArray &bytes);

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    QList<Command> m_commands;
    Handler m_handler;
};
