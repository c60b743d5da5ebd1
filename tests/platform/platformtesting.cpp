#include "platformtesting.h"

namespace platformtesting {

LRESULT CALLBACK behaviourProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return TRUE;
    }
    auto *behaviour = reinterpret_cast<WindowBehaviour *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!behaviour)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    behaviour->record({hwnd, message, wParam, lParam, GetCurrentThreadId(), GetClipboardSequenceNumber()});
    LRESULT result = 0;
    if (behaviour->onMessage && behaviour->onMessage(hwnd, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND createWindow(WindowBehaviour *behaviour, DWORD style, HWND parent)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &behaviourProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"PlatformTestWindow";
    RegisterClassExW(&windowClass); // once per session; later calls fail harmlessly
    return CreateWindowExW(0, u"PlatformTestWindow", u"", style, 0, 0, 100, 100, parent, nullptr,
                           GetModuleHandleW(nullptr), behaviour);
}

} // namespace platformtesting
