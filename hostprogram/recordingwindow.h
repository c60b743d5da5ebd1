// A window of a simulated program that records every WM_COPYDATA it receives
// and sends WM_COPYDATA from the program's thread: the message window of one of
// the suite's pages, or a task pane. It stands in for the platform control
// interface's own page windows until that has them.
//
// Thread-safety: every member may be called from any thread; the window lives
// on the program's thread and is destroyed there.
#pragma once

#include <kplatform/simulation.h>
#include <windows.h>

#include <QByteArray>
#include <QList>

#include <mutex>
#include <string>

class RecordingWindow
{
public:
    struct Received
    {
        WPARAM wParam = 0;
        ULONG_PTR dwData = 0;
        QByteArray bytes;
    };

    // A message-only window of `program` with that class and title.
    RecordingWindow(kplatform::control::SimulatedApplication &program, const std::u16string &className,
                    const std::u16string &title);
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow &) = delete;
    RecordingWindow &operator=(const RecordingWindow &) = delete;

    HWND handle() const { return m_window; }

    // What the window received, oldest first, from index `from` on.
    QList<Received> received(int from = 0) const;
    int receivedCount() const;

    // SendMessageW(target, WM_COPYDATA, wParam, ...) from the program's thread,
    // as a page sends its commands; the result of the send.
    LRESULT send(HWND target, ULONG_PTR dwData, const QByteArray &bytes, WPARAM wParam);

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    kplatform::control::SimulatedApplication &m_program;
    HWND m_window = nullptr;
    mutable std::mutex m_mutex;
    QList<Received> m_received;
};
