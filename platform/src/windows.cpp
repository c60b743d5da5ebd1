// Window classes and windows.
#include "atoms.h"
#include "desktop.h"
#include "kernel.h"
#include "strings.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace kplatform {

namespace {

bool isAtom(LPCWSTR name)
{
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

thread_local DWORD t_processOverride = 0;

std::shared_ptr<Window> lockedWindow(HWND hwnd, std::unique_lock<std::mutex> &lock)
{
    lock = std::unique_lock<std::mutex>(Desktop::instance().mutex);
    auto window = Desktop::instance().findWindow(hwnd);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// Whether the window's extra bytes hold a LONG_PTR at `index`; sets the error
// of a bad index when not.
bool holdsExtraLong(const Window &window, int index)
{
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window.extra.size())
        return true;
    SetLastError(ERROR_INVALID_INDEX);
    return false;
}

bool matchesText(const std::u16string &value, LPCWSTR wanted)
{
    return !wanted || value == wanted;
}

bool matchesClass(const WindowClass &windowClass, LPCWSTR wanted)
{
    if (!wanted)
        return true;
    if (isAtom(wanted))
        return windowClass.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(wanted));
    return windowClass.foldedName == foldCase(wanted);
}

} // namespace

Desktop &Desktop::instance()
{
    static Desktop desktop;
    return desktop;
}

std::shared_ptr<Window> Desktop::findWindow(HWND hwnd) const
{
    auto found = windows.find(hwnd);
    return found == windows.end() ? nullptr : found->second;
}

std::shared_ptr<WindowClass> Desktop::findClass(LPCWSTR name, HINSTANCE instance) const
{
    // A class of the given instance first, then a global class, as Windows looks them up.
    std::shared_ptr<WindowClass> global;
    for (const auto &windowClass : classes) {
        if (!matchesClass(*windowClass, name))
            continue;
        if (windowClass->instance == instance)
            return windowClass;
        if ((windowClass->style & CS_GLOBALCLASS) && !global)
            global = windowClass;
    }
    return global;
}

std::shared_ptr<ThreadQueue> Desktop::queueOf(DWORD threadId) const
{
    auto found = queues.find(threadId);
    return found == queues.end() ? nullptr : found->second;
}

DWORD creatingProcessId()
{
    return t_processOverride ? t_processOverride : GetCurrentProcessId();
}

void addResetHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    Desktop::instance().resetHooks.push_back(std::move(hook));
}

void addThreadEndHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    Desktop::instance().threadEndHooks.push_back(std::move(hook));
}

void addDestroyHook(std::function<void(HWND)> hook)
{
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    Desktop::instance().destroyHooks.push_back(std::move(hook));
}

namespace control {

ScopedProcess::ScopedProcess(DWORD processId) : m_previous(t_processOverride)
{
    t_processOverride = processId;
}

ScopedProcess::~ScopedProcess()
{
    t_processOverride = m_previous;
}

} // namespace control

} // namespace kplatform

using namespace kplatform;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *lpwcx)
{
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW) || !lpwcx->lpszClassName ||
        isAtom(lpwcx->lpszClassName) || !lpwcx->lpfnWndProc || lpwcx->cbClsExtra < 0 ||
        lpwcx->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    const std::u16string folded = foldCase(lpwcx->lpszClassName);
    for (const auto &existing : desktop.classes) {
        if (existing->foldedName == folded && existing->instance == lpwcx->hInstance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = lpwcx->lpszClassName;
    windowClass->foldedName = folded;
    windowClass->atom = desktop.nextAtom++;
    windowClass->style = lpwcx->style;
    windowClass->proc = lpwcx->lpfnWndProc;
    windowClass->classExtra = lpwcx->cbClsExtra;
    windowClass->windowExtra = lpwcx->cbWndExtra;
    windowClass->instance = lpwcx->hInstance;
    windowClass->icon = lpwcx->hIcon;
    windowClass->cursor = lpwcx->hCursor;
    windowClass->background = lpwcx->hbrBackground;
    desktop.classes.push_back(windowClass);
    return windowClass->atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW *lpWndClass)
{
    if (!lpWndClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW extended{};
    extended.cbSize = sizeof(extended);
    extended.style = lpWndClass->style;
    extended.lpfnWndProc = lpWndClass->lpfnWndProc;
    extended.cbClsExtra = lpWndClass->cbClsExtra;
    extended.cbWndExtra = lpWndClass->cbWndExtra;
    extended.hInstance = lpWndClass->hInstance;
    extended.hIcon = lpWndClass->hIcon;
    extended.hCursor = lpWndClass->hCursor;
    extended.hbrBackground = lpWndClass->hbrBackground;
    extended.lpszMenuName = lpWndClass->lpszMenuName;
    extended.lpszClassName = lpWndClass->lpszClassName;
    return RegisterClassExW(&extended);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName)
{
    // One shared object per system cursor: its address is the handle.
    static const WORD kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                          32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};
    static char cursorObjects[sizeof(kSystemCursors) / sizeof(kSystemCursors[0])];
    if (!hInstance && isAtom(lpCursorName)) {
        const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(lpCursorName));
        for (size_t i = 0; i < sizeof(kSystemCursors) / sizeof(kSystemCursors[0]); ++i) {
            if (kSystemCursors[i] == id)
                return reinterpret_cast<HCURSOR>(&cursorObjects[i]);
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    for (auto it = desktop.classes.begin(); it != desktop.classes.end(); ++it) {
        if (!matchesClass(**it, lpClassName) || (*it)->instance != hInstance)
            continue;
        if ((*it)->windowCount > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        desktop.classes.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx)
{
    if (!lpwcx) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto windowClass = desktop.findClass(lpszClass, hInstance);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::memset(lpwcx, 0, sizeof(*lpwcx));
    lpwcx->cbSize = sizeof(WNDCLASSEXW);
    lpwcx->style = windowClass->style;
    lpwcx->lpfnWndProc = windowClass->proc;
    lpwcx->cbClsExtra = windowClass->classExtra;
    lpwcx->cbWndExtra = windowClass->windowExtra;
    lpwcx->hInstance = windowClass->instance;
    lpwcx->hIcon = windowClass->icon;
    lpwcx->hCursor = windowClass->cursor;
    lpwcx->hbrBackground = windowClass->background;
    lpwcx->lpszClassName = lpszClass;
    return static_cast<BOOL>(windowClass->atom);
}

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
{
    Desktop &desktop = Desktop::instance();
    auto queue = currentQueue(); // the creating thread owns the window and needs a queue
    auto window = std::make_shared<Window>();
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        auto windowClass = desktop.findClass(lpClassName, hInstance);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (hWndParent && hWndParent != HWND_MESSAGE && !desktop.findWindow(hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        window->hwnd = reinterpret_cast<HWND>(desktop.nextWindow);
        desktop.nextWindow += 4;
        window->windowClass = windowClass;
        window->title = fromWide(lpWindowName);
        window->style = dwStyle;
        window->exStyle = dwExStyle;
        // Only child windows have a parent; a parent given to a popup is its owner.
        if (hWndParent == HWND_MESSAGE || (dwStyle & WS_CHILD))
            window->parent = hWndParent;
        else
            window->owner = hWndParent;
        window->instance = hInstance;
        window->id = reinterpret_cast<LONG_PTR>(hMenu);
        window->proc = windowClass->proc;
        window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
        window->threadId = queue->threadId;
        window->processId = creatingProcessId();
        ++windowClass->windowCount;
        desktop.windows.emplace(window->hwnd, window);
    }

    CREATESTRUCTW create{};
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hWndParent;
    create.cx = nWidth;
    create.cy = nHeight;
    create.x = X;
    create.y = Y;
    create.style = static_cast<LONG>(dwStyle);
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;

    const HWND hwnd = window->hwnd;
    if (!callWindowProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    }
    if (callWindowProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    Desktop &desktop = Desktop::instance();
    std::vector<std::function<void(HWND)>> hooks;
    {
        std::unique_lock<std::mutex> lock;
        auto window = lockedWindow(hWnd, lock);
        if (!window)
            return FALSE;
        if (window->threadId != currentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (!window->destroyAnnounced) {
            window->destroyAnnounced = true;
            hooks = desktop.destroyHooks;
        }
    }
    // While the hooks run the window is still whole: a clipboard owner renders its
    // formats from here (WM_RENDERALLFORMATS comes before WM_DESTROY).
    for (const auto &hook : hooks)
        hook(hWnd);

    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        auto window = desktop.findWindow(hWnd);
        if (!window)
            return TRUE; // destroyed by one of the hooks
        if (window->destroying)
            return TRUE;
        window->destroying = true;
        for (const auto &entry : desktop.windows) {
            if (entry.second->parent == hWnd || entry.second->owner == hWnd)
                children.push_back(entry.first);
        }
    }
    callWindowProc(hWnd, WM_DESTROY, 0, 0);
    for (HWND child : children)
        DestroyWindow(child);
    callWindowProc(hWnd, WM_NCDESTROY, 0, 0);

    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto found = desktop.windows.find(hWnd);
    if (found != desktop.windows.end()) {
        --found->second->windowClass->windowCount;
        desktop.windows.erase(found);
    }
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    auto window = Desktop::instance().findWindow(hWnd);
    return window && !window->destroying;
}

HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto it = desktop.windows.begin();
    if (hWndChildAfter) {
        it = desktop.windows.find(hWndChildAfter);
        if (it == desktop.windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        ++it;
    }
    for (; it != desktop.windows.end(); ++it) {
        const Window &window = *it->second;
        if (window.destroying || window.parent != hWndParent)
            continue;
        if (matchesClass(*window.windowClass, lpszClass) && matchesText(window.title, lpszWindow))
            return window.hwnd;
    }
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    // Top-level windows only: message-only windows are found with HWND_MESSAGE as parent.
    return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}

HWND WINAPI GetParent(HWND hWnd)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    if (!window)
        return nullptr;
    if (window->parent && window->parent != HWND_MESSAGE)
        return window->parent;
    return window->owner;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    if (!window || nMaxCount <= 0)
        return 0;
    return static_cast<int>(
        copyToBuffer(window->windowClass->name, lpClassName, static_cast<DWORD>(nMaxCount)));
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    if (!window || nMaxCount <= 0)
        return 0;
    return static_cast<int>(copyToBuffer(window->title, lpString, static_cast<DWORD>(nMaxCount)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    return window ? static_cast<int>(window->title.size()) : 0;
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    if (!window)
        return FALSE;
    window->title = fromWide(lpString);
    return TRUE;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    if (!window)
        return 0;
    switch (nIndex) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(window->parent == HWND_MESSAGE ? nullptr : window->parent);
    case GWLP_ID:
        return window->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
    case GWLP_USERDATA:
        return window->userData;
    default:
        break;
    }
    if (!holdsExtraLong(*window, nIndex))
        return 0;
    LONG_PTR value = 0;
    std::memcpy(&value, window->extra.data() + nIndex, sizeof(value));
    return value;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    if (!window)
        return 0;
    SetLastError(ERROR_SUCCESS);
    switch (nIndex) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(std::exchange(window->proc, reinterpret_cast<WNDPROC>(dwNewLong)));
    case GWLP_ID:
        return std::exchange(window->id, dwNewLong);
    case GWL_STYLE:
        return static_cast<LONG>(std::exchange(window->style, static_cast<DWORD>(dwNewLong)));
    case GWL_EXSTYLE:
        return static_cast<LONG>(std::exchange(window->exStyle, static_cast<DWORD>(dwNewLong)));
    case GWLP_USERDATA:
        return std::exchange(window->userData, dwNewLong);
    default:
        break;
    }
    if (!holdsExtraLong(*window, nIndex))
        return 0;
    LONG_PTR previous = 0;
    std::memcpy(&previous, window->extra.data() + nIndex, sizeof(previous));
    std::memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof(dwNewLong));
    return previous;
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex)
{
    return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong)
{
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex)
{
    return GetWindowLongW(hWnd, nIndex);
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    return SetWindowLongW(hWnd, nIndex, dwNewLong);
}

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SETTEXT:
        return SetWindowTextW(hWnd, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT:
        return GetWindowTextW(hWnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthW(hWnd);
    default:
        return 0;
    }
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hWnd, lock);
    if (!window)
        return 0;
    if (lpdwProcessId)
        *lpdwProcessId = window->processId;
    return window->threadId;
}

BOOL WINAPI ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action,
                                        PCHANGEFILTERSTRUCT pChangeFilterStruct)
{
    if (action > MSGFLT_DISALLOW ||
        (pChangeFilterStruct && pChangeFilterStruct->cbSize != sizeof(CHANGEFILTERSTRUCT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_lock<std::mutex> lock;
    auto window = lockedWindow(hwnd, lock);
    if (!window)
        return FALSE;
    if (window->threadId != currentThreadId() && window->processId != GetCurrentProcessId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (action == MSGFLT_RESET)
        window->messageFilters.erase(message);
    else
        window->messageFilters[message] = static_cast<int>(action);
    if (pChangeFilterStruct)
        pChangeFilterStruct->ExtStatus = 0;
    return TRUE;
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString)
{
    // Window messages and clipboard formats share the session's table of names.
    return registerAtomName(fromWide(lpString));
}
