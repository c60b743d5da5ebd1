// The session window of a Qt window: what code for Windows gets from
// reinterpret_cast<HWND>(widget->winId()). Qt's own native id here belongs to
// its offscreen platform and is no window of the session, so module code that
// hands a widget's handle to the session (sends it to another program, changes
// its styles, brings it to the front) takes the handle from here.
//
// The session window is made on the first request, on the calling thread (which
// must be the Qt window's, as Qt requires for its windows), in the simulated
// process that thread stands for. It follows the Qt window from then on:
//  - class "Qt5QWindowIcon", or "Qt5QWindowToolSaveBits" for tool, tool-tip and
//    popup windows; the title is the window's title;
//  - styles as Qt's Windows platform gives them: a child window (a native child
//    widget) is WS_CHILD of its parent's session window; a top-level window is
//    WS_POPUP when frameless, a popup, a tool tip or a splash screen, else
//    WS_OVERLAPPEDWINDOW; tools, tool tips and popups get WS_EX_TOOLWINDOW,
//    Qt::WindowStaysOnTopHint and tool tips WS_EX_TOPMOST,
//    Qt::WindowDoesNotAcceptFocus WS_EX_NOACTIVATE. Styles the program changes
//    (SetWindowLongPtrW) stay as it sets them until the Qt window's flags change,
//    which sets them anew in the same window, as Qt does on Windows (the class
//    stays);
//  - showing the Qt window shows the session window (ShowWindow), which then
//    becomes the foreground window with the focus, as on Windows, unless it is a
//    tool, tool tip or popup, does not accept focus or was shown without
//    activating (Qt::WA_ShowWithoutActivating); hiding hides it; a Qt window
//    that becomes active becomes the foreground window;
//  - it is destroyed with the Qt window's native window (QWindow::destroy, a
//    widget that stops being a window, the QWindow's end); the next request makes
//    a new one, with a new handle, as recreating a native window does on Windows.
// The session acts on the Qt window only through WM_CLOSE, which closes it.
// Keyboard input to the session window does not reach Qt's widgets.
#pragma once

#include <kplatform/winuser.h>

#include <QWindow>

namespace kplatform {

// The session window of a Qt window, made on first use; null for a null window.
KPLATFORM_API HWND hwndOf(QWindow *window);

// The session window of a widget's native window (any QWidget): the widget
// becomes native (QWidget::winId) when it is not yet, as taking its handle does
// on Windows. A template, so that this layer needs no Qt Widgets of its own.
template <typename Widget> auto hwndOf(Widget *widget) -> decltype(widget->windowHandle(), HWND())
{
    if (!widget)
        return nullptr;
    widget->winId();
    return hwndOf(widget->windowHandle());
}

} // namespace kplatform
