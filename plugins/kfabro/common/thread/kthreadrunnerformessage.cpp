#include "kthreadrunnerformessage.h"

#include "kfabrolog.h"
#include "kselfmodule.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace fabro {

namespace {

const char kSourceFile[] = "plugins/kfabro/common/thread/kthreadrunnerformessage";
const DWORD kDestroyWaitMs = 1500;
const int kNameBufferSize = 260;

struct WindowNames
{
    WCHAR moduleName[kNameBufferSize] = {};
    WCHAR className[kNameBufferSize] = {};
    WCHAR windowName[kNameBufferSize] = {};
};

// Copies `text` into a name buffer; a name too long for it is cut, so that the
// terminating zero always fits.
void fillBuffer(WCHAR (&buffer)[kNameBufferSize], const QString &text)
{
    const int count = std::min(text.size(), kNameBufferSize - 1);
    std::memcpy(buffer, text.utf16(), sizeof(WCHAR) * static_cast<size_t>(count));
    buffer[count] = 0;
}

const WindowNames &windowNames()
{
    static const WindowNames names = [] {
        WindowNames filled;
        const QString module = KThreadRunnerForMessage::moduleNameFromPath(selfModulePath());
        fillBuffer(filled.moduleName, module);
        fillBuffer(filled.className, QStringLiteral("DCDF7F48-842B-461A-8728-48A398E28834_%1").arg(module));
        fillBuffer(filled.windowName, QStringLiteral("ThreadRunnerWindow_%1").arg(module));
        return filled;
    }();
    return names;
}

} // namespace

KThreadRunnerForMessage::KThreadRunnerForMessage() : KThreadRunner(kRunnerMessage)
{
    windowNames();
}

KThreadRunnerForMessage::~KThreadRunnerForMessage()
{
    if (m_window) {
        // The window belongs to the worker: detach it from us first, so that a
        // message arriving meanwhile gets the default procedure, then destroy it
        // on its own thread.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HWND window = m_window;
        auto canceller = postTask(
            [window, destroyed](const volatile bool &) {
                DestroyWindow(window);
                SetEvent(destroyed);
            },
            KThreadTaskLocation("fabro::KThreadRunnerForMessage::~KThreadRunnerForMessage", kSourceFile,
                                __LINE__));
        if (destroyed && canceller)
            WaitForSingleObject(destroyed, kDestroyWaitMs);
        if (destroyed)
            CloseHandle(destroyed);
    }
    // Waits for a task still running on the worker; the rest are dropped.
    releasePoster(m_poster);
    if (m_instance)
        UnregisterClassW(windowNames().className, m_instance);
}

QString KThreadRunnerForMessage::moduleNameFromPath(const QString &path)
{
    return QFileInfo(path).baseName().toLower();
}

QString KThreadRunnerForMessage::moduleName()
{
    return QString::fromUtf16(windowNames().moduleName);
}

QString KThreadRunnerForMessage::windowClassName()
{
    return QString::fromUtf16(windowNames().className);
}

QString KThreadRunnerForMessage::windowName()
{
    return QString::fromUtf16(windowNames().windowName);
}

bool KThreadRunnerForMessage::init()
{
    const QWeakPointer<QObject *> cookie = KObjectCookieHost::createCookie(this);
    postTask(
        [this, cookie](const volatile bool &cancelled) {
            if (cancelled || !KObjectCookieHost::cookieObject(cookie))
                return;
            createMessageWindow();
        },
        KThreadTaskLocation("fabro::KThreadRunnerForMessage::init", kSourceFile, __LINE__));
    return true;
}

QSharedPointer<KThreadTaskCanceller> KThreadRunnerForMessage::postTask(Task task,
                                                                       const KThreadTaskLocation &location)
{
    return postToPoster(m_poster, std::move(task), -1, location);
}

QSharedPointer<KThreadTaskCanceller>
KThreadRunnerForMessage::postDelayTask(Task task, int ms, const KThreadTaskLocation &location)
{
    return postToPoster(m_poster, std::move(task), std::max(ms, 0), location);
}

void KThreadRunnerForMessage::createMessageWindow()
{
    if (m_window)
        return;
    m_instance = GetModuleHandleA(nullptr);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.lpfnWndProc = &KThreadRunnerForMessage::windowProc;
    windowClass.hInstance = m_instance;
    windowClass.lpszClassName = windowNames().className;
    RegisterClassExW(&windowClass); // an existing class of the same name serves as well

    // WM_NCCREATE stores the window in m_window already; the result confirms it.
    m_window = CreateWindowExW(0, windowNames().className, windowNames().windowName, 0, 0, 0, 0, 0,
                               HWND_MESSAGE, nullptr, m_instance, this);

    KFabroLog::instance()->log(
        QStringList{QStringLiteral("KThreadRunnerForMessage::createMessageWindow "), QStringLiteral("hwnd:"),
                    QString::number(reinterpret_cast<quintptr>(m_window)), QStringLiteral("classname"),
                    windowClassName(), QStringLiteral("windowName"), windowName()}
            .join(QLatin1Char(' ')),
        KFabroLog::Info);
    if (!IsWindow(m_window)) {
        KFabroLog::instance()->log(
            QStringLiteral("KThreadRunnerForMessage::createMessageWindow error %1").arg(GetLastError()),
            KFabroLog::Error);
        return;
    }
    // Let processes of a lower integrity level send WM_COPYDATA.
    using ChangeFilterFn = BOOL(WINAPI *)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
    HMODULE user32 = GetModuleHandleW(u"User32.dll");
    FARPROC proc = user32 ? GetProcAddress(user32, "ChangeWindowMessageFilterEx") : nullptr;
    // Through void*: the exported function's true type is ChangeFilterFn.
    auto changeFilter = reinterpret_cast<ChangeFilterFn>(reinterpret_cast<void *>(proc));
    if (changeFilter)
        changeFilter(m_window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
}

LRESULT CALLBACK KThreadRunnerForMessage::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    KThreadRunnerForMessage *runner = nullptr;
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        runner = static_cast<KThreadRunnerForMessage *>(create->lpCreateParams);
        runner->m_window = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(runner));
    } else {
        runner = reinterpret_cast<KThreadRunnerForMessage *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_NCDESTROY && runner) {
            const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            return result;
        }
    }
    if (runner)
        return runner->handleMessage(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT KThreadRunnerForMessage::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcW(m_window, message, wParam, lParam);
    const auto *copyData = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    QVariantMap content;
    content.insert(QStringLiteral("type"), static_cast<qlonglong>(copyData ? copyData->dwData : 0));
    content.insert(QStringLiteral("content"),
                   copyData && copyData->lpData
                       ? QString::fromLocal8Bit(static_cast<const char *>(copyData->lpData),
                                                static_cast<int>(copyData->cbData))
                       : QString());
    QVariantMap data;
    data.insert(QStringLiteral("runner"), name());
    data.insert(QStringLiteral("message"), content);
    notifyObservers(data);
    return TRUE;
}

} // namespace fabro
