/*
 * Plays a window that receives WM_COPYDATA on the thread that built the object. Each incoming
 * message is copied into a list and then passed to the handler, which may queue replies. Replies
 * leave through a zero timer, so that thread must run an event loop for them to go out.
 */
#include "listenerstandin.h"

#include <QTimer>

ListenerStandIn::ListenerStandIn()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpfnWndProc = &ListenerStandIn::windowProc;
    windowClass.lpszClassName = u"FabroClipboardWnd";
    // The class is never unregistered, so a second instance's registration fails harmlessly and
    // its window uses the first one.
    RegisterClassExW(&windowClass);
    m_window = CreateWindowExW(0, u"FabroClipboardWnd", u"FabroClipboardWnd", 0, 0, 0, 0, 0, nullptr, nullptr,
                               windowClass.hInstance, this);
}

ListenerStandIn::~ListenerStandIn()
{
    DestroyWindow(m_window);
}

void ListenerStandIn::sendNow(HWND page, ULONG_PTR number, const QByteArray &bytes)
{
    COPYDATASTRUCT data{};
    data.dwData = number;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = const_cast<char *>(bytes.constData());
    SendMessageTimeoutW(page, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, nullptr);
}

void ListenerStandIn::answer(HWND page, ULONG_PTR number, const QByteArray &bytes)
{
    // The lambda holds its own copy of the bytes, so the caller's array may be gone when the timer
    // fires.
    QTimer::singleShot(0, [page, number, bytes] { sendNow(page, number, bytes); });
}

LRESULT CALLBACK ListenerStandIn::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return TRUE;
    }
    // Null until WM_NCCREATE has stored the pointer; earlier messages get default handling.
    auto *self = reinterpret_cast<ListenerStandIn *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || message != WM_COPYDATA)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    Command command;
    command.number = data->dwData;
    command.wParam = wParam;
    if (data->lpData && data->cbData)
        command.bytes = QByteArray(static_cast<const char *>(data->lpData), static_cast<int>(data->cbData));
    // Recorded before the handler runs, so `commands()` already includes the current command
    // there.
    self->m_commands.append(command);
    if (self->m_handler)
        self->m_handler(command);
    // The add-on answers every command 0; answers travel as page messages.
    return 0;
}
