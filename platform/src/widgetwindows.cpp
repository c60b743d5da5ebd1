// Session windows of Qt windows (see <kplatform/widgetwindow.h>).
#include <kplatform/widgetwindow.h>
#include <windows.h>

#include <QEvent>
#include <QMetaObject>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QThread>

#include <map>
#include <mutex>

namespace kplatform {

namespace {

const char16_t kWindowClass[] = u"Qt5QWindowIcon";
const char16_t kToolWindowClass[] = u"Qt5QWindowToolSaveBits";

// Which Qt window each session window stands for, for the window procedure.
struct WindowLinks
{
    std::mutex mutex;
    std::map<HWND, QPointer<QWindow>> windows;
};

WindowLinks &windowLinks()
{
    static WindowLinks *links = new WindowLinks; // outlives the windows destroyed at exit
    return *links;
}

QPointer<QWindow> qtWindowOf(HWND hwnd)
{
    WindowLinks &links = windowLinks();
    std::lock_guard<std::mutex> lock(links.mutex);
    auto found = links.windows.find(hwnd);
    return found == links.windows.end() ? QPointer<QWindow>() : found->second;
}

LRESULT CALLBACK sessionWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        // The Qt window decides: a close it accepts destroys its native window,
        // and the session window with it.
        if (QPointer<QWindow> window = qtWindowOf(hwnd)) {
            QMetaObject::invokeMethod(
                window.data(),
                [window] {
                    if (window)
                        window->close();
                },
                Qt::QueuedConnection);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool isToolType(Qt::WindowType type)
{
    return type == Qt::Tool || type == Qt::ToolTip || type == Qt::Popup;
}

// Whether showing the window activates it, as Qt's Windows platform decides.
bool showActivates(const QWindow &window)
{
    if (isToolType(window.type()) || (window.flags() & Qt::WindowDoesNotAcceptFocus))
        return false;
    const QVariant withoutActivating = window.property("_q_showWithoutActivating");
    return !(withoutActivating.isValid() && withoutActivating.toBool());
}

// Links one Qt window to its session window; a child of the Qt window, so that it
// ends with it.
class SessionWindowLink : public QObject
{
public:
    explicit SessionWindowLink(QWindow *window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("kplatform_session_window"));
        window->installEventFilter(this);
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!liveWindow())
                return;
            followFlags();
            ShowWindow(m_hwnd, visible ? showCommand() : SW_HIDE);
        });
        connect(window, &QWindow::windowTitleChanged, this, [this](const QString &title) {
            if (liveWindow())
                SetWindowTextW(m_hwnd, reinterpret_cast<LPCWSTR>(title.utf16()));
        });
        connect(window, &QWindow::activeChanged, this, [this] {
            if (liveWindow() && m_window->isActive() && !m_window->parent())
                SetForegroundWindow(m_hwnd);
        });
    }

    ~SessionWindowLink() override { destroySessionWindow(); }

    static SessionWindowLink *of(QWindow *window)
    {
        return window->findChild<SessionWindowLink *>(QStringLiteral("kplatform_session_window"),
                                                      Qt::FindDirectChildrenOnly);
    }

    HWND hwnd()
    {
        if (liveWindow())
            followFlags();
        else
            create();
        return m_hwnd;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            destroySessionWindow();
        return false;
    }

private:
    // A handle of a window that still exists (a session reset drops windows).
    bool liveWindow() const { return m_hwnd && IsWindow(m_hwnd); }

    int showCommand() const { return showActivates(*m_window) ? SW_SHOW : SW_SHOWNOACTIVATE; }

    // The styles of the window's type and flags, as Qt's Windows platform sets them.
    void stylesOf(bool child, DWORD &style, DWORD &exStyle) const
    {
        const Qt::WindowType type = m_window->type();
        const Qt::WindowFlags flags = m_window->flags();
        style = 0;
        exStyle = 0;
        if (child) {
            style = WS_CHILD | WS_CLIPSIBLINGS;
            return;
        }
        const bool popup = type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
                           (flags & Qt::FramelessWindowHint);
        style = (popup ? WS_POPUP : WS_OVERLAPPEDWINDOW) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        if (isToolType(type))
            exStyle |= WS_EX_TOOLWINDOW;
        if ((flags & Qt::WindowStaysOnTopHint) || type == Qt::ToolTip)
            exStyle |= WS_EX_TOPMOST;
        if (flags & Qt::WindowDoesNotAcceptFocus)
            exStyle |= WS_EX_NOACTIVATE;
    }

    // Qt changes the flags of a native window in place, and its Windows platform
    // sets the styles of the same window anew: so do we, when they changed.
    void followFlags()
    {
        if (m_window->flags() == m_flags)
            return;
        m_flags = m_window->flags();
        DWORD style = 0;
        DWORD exStyle = 0;
        stylesOf(m_window->parent() != nullptr, style, exStyle);
        const LONG_PTR visible = GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_VISIBLE;
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, static_cast<LONG_PTR>(static_cast<LONG>(style)) | visible);
        SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(static_cast<LONG>(exStyle)));
    }

    void create()
    {
        m_hwnd = nullptr;
        HWND parent = nullptr;
        if (QWindow *parentWindow = m_window->parent()) {
            parent = hwndOf(parentWindow);
            if (!parent)
                return;
        }
        m_flags = m_window->flags();
        DWORD style = 0;
        DWORD exStyle = 0;
        stylesOf(parent != nullptr, style, exStyle);
        const LPCWSTR className = isToolType(m_window->type()) ? kToolWindowClass : kWindowClass;
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &sessionWindowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = className;
        RegisterClassExW(&windowClass); // a class left from an earlier window is fine

        const QRect geometry = m_window->geometry();
        const QString title = m_window->title();
        m_hwnd = CreateWindowExW(exStyle, className, reinterpret_cast<LPCWSTR>(title.utf16()), style,
                                 geometry.x(), geometry.y(), geometry.width(), geometry.height(), parent,
                                 nullptr, instance, nullptr);
        if (!m_hwnd)
            return;
        {
            WindowLinks &links = windowLinks();
            std::lock_guard<std::mutex> lock(links.mutex);
            links.windows[m_hwnd] = m_window;
        }
        if (m_window->isVisible())
            ShowWindow(m_hwnd, showCommand());
    }

    void destroySessionWindow()
    {
        const HWND hwnd = m_hwnd;
        m_hwnd = nullptr;
        if (!hwnd)
            return;
        {
            WindowLinks &links = windowLinks();
            std::lock_guard<std::mutex> lock(links.mutex);
            links.windows.erase(hwnd);
        }
        DestroyWindow(hwnd);
    }

    QWindow *m_window;
    HWND m_hwnd = nullptr;
    Qt::WindowFlags m_flags;
};

} // namespace

HWND hwndOf(QWindow *window)
{
    if (!window)
        return nullptr;
    if (QThread::currentThread() != window->thread()) {
        // Windows of another thread are that thread's to make.
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    window->create(); // the native window first, as winId() makes it
    SessionWindowLink *link = SessionWindowLink::of(window);
    if (!link)
        link = new SessionWindowLink(window);
    return link->hwnd();
}

} // namespace kplatform
