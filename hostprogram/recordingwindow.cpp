/*
 * Opens a message-only window on a simulated program's thread and keeps a copy of each WM_COPYDATA
 * that reaches it. Creating, sending and destroying go through m_program.run, while windowProc
 * appends to m_received under m_mutex, so a reader on another thread gets a consistent copy. The
 * window's user data holds the object's address, which is how the static procedure finds its
 * object.
 */
#include "recordingwindow.h"

RecordingWindow::RecordingWindow(kplatform::control::SimulatedApplication &program,
                                 const std::u16string &className, const std::u16string &title)
    : m_program(program)
{
    m_program.run([&] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.hInstance = instance;
        windowClass.lpfnWndProc = &RecordingWindow::windowProc;
        windowClass.lpszClassName = className.c_str();
        RegisterClassExW(&windowClass); // a class registered by an earlier window is fine
        // The last argument comes back as lpCreateParams in WM_NCCREATE, where windowProc stores
        // it.
        m_window = CreateWindowExW(0, className.c_str(), title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   instance, this);
    });
}

RecordingWindow::~RecordingWindow()
{
    const HWND window = m_window;
    m_program.run([window] { DestroyWindow(window); });
}

QList<RecordingWindow::Received> RecordingWindow::received(int from) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index at or past the end gives an empty list. With five messages recorded, received(3)
    // returns the last two, so a count taken beforehand picks out what came later.
    return m_received.mid(from);
}

int RecordingWindow::receivedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.size();
}

LRESULT RecordingWindow::send(HWND target, ULONG_PTR dwData, const QByteArray &bytes, WPARAM wParam)
{
    LRESULT result = 0;
    // The lambda works on this call's locals by reference, so run must not return before it has
    // finished.
    m_program.run([&] {
        COPYDATASTRUCT data{};
        data.dwData = dwData;
        data.cbData = static_cast<DWORD>(bytes.size());
        data.lpData = const_cast<char *>(bytes.constData());
        result = SendMessageW(target, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&data));
    });
    return result;
}

LRESULT CALLBACK RecordingWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before this one find no stored pointer and take the default path below.
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return TRUE;
    }
    auto *self = reinterpret_cast<RecordingWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || message != WM_COPYDATA)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    Received received;
    received.wParam = wParam;
    received.dwData = data ? data->dwData : 0;
    // The sender's memory is lent for the length of the message, so the bytes are copied. An empty
    // payload is still recorded, with empty bytes.
    if (data && data->lpData && data->cbData)
        received.bytes = QByteArray(static_cast<const char *>(data->lpData), static_cast<int>(data->cbData));
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_received.append(received);
    // This is what the sender's SendMessageW returns.
    return 1;
}
