#include "kxpagewindows.h"

#include <QByteArray>
#include <QDataStream>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace clpbrd {

namespace {

const char16_t kTaskPaneClass[] = u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}";
const char16_t kTaskPaneTitle[] = u"__KONLINETASKPANE_WINDOW__";
const char kPageWindowClass[] = "DCDF7F48-842B-461A-8728-48A398E28834";
// The bound of every send to a page: a page that hangs costs at most this.
const UINT kPageSendTimeoutMs = 5000;

// The published list; its lock is held while the list is published, withdrawn
// or read through the static calls. Constant-initialised and never destroyed:
// the module's end withdraws its list while the module's other statics are
// being destroyed at the unload.
struct Published
{
    QBasicMutex mutex;
    KxPageWindows *list = nullptr;
};

Published g_published;

Published &published()
{
    return g_published;
}

// Every message-only window of that class and title, in the order FindWindowExW finds them.
QList<HWND> findMessageWindows(const QString &className, const QString &title)
{
    QList<HWND> found;
    HWND after = nullptr;
    while ((after = FindWindowExW(HWND_MESSAGE, after, reinterpret_cast<LPCWSTR>(className.utf16()),
                                  reinterpret_cast<LPCWSTR>(title.utf16()))))
        found.append(after);
    return found;
}

} // namespace

KxPageWindows::~KxPageWindows()
{
    withdraw();
}

void KxPageWindows::publish()
{
    QMutexLocker lock(&published().mutex);
    published().list = this;
}

void KxPageWindows::withdraw()
{
    QMutexLocker lock(&published().mutex);
    if (published().list == this)
        published().list = nullptr;
}

void KxPageWindows::appendLocked(HWND window)
{
    if (!m_windows.contains(window))
        m_windows.append(window);
}

void KxPageWindows::add(HWND window)
{
    QMutexLocker lock(&m_mutex);
    // A handle that names no window registers nothing; its page is back all the same.
    if (window && IsWindow(window))
        appendLocked(window);
    m_suspended = false;
}

bool KxPageWindows::remove(HWND window)
{
    {
        QMutexLocker lock(&m_mutex);
        if (window)
            m_windows.removeOne(window);
        if (!m_windows.isEmpty())
            return false;
    }
    // Whatever the handle: a page that leaves an empty list suspends the
    // add-on, also when the list was empty before.
    m_suspended = true;
    return true;
}

void KxPageWindows::sendToTaskPanes(HWND panel, const QVariantHash &message)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << QVariant(message);
    }
    COPYDATASTRUCT copy{};
    copy.dwData = 2;
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = bytes.data();

    // The panes first, then the sends: a pane that goes meanwhile does not cut the walk short.
    const QList<HWND> panes =
        findMessageWindows(QString::fromUtf16(kTaskPaneClass), QString::fromUtf16(kTaskPaneTitle));
    for (HWND pane : panes) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(pane, WM_COPYDATA, reinterpret_cast<WPARAM>(panel),
                                 reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, kPageSendTimeoutMs,
                                 &result) &&
            !IsWindow(pane))
            continue; // gone: no page to register
        QMutexLocker lock(&m_mutex);
        appendLocked(pane);
        m_suspended = false;
    }
}

QList<HWND> KxPageWindows::collectThreadRunnerWindows()
{
    static const QStringList pageNames = {
        QStringLiteral("ktavrothirdapp"), QStringLiteral("ktavroresume"), QStringLiteral("konlinetaskpane"),
        QStringLiteral("ksmartresourcecenter"), QStringLiteral("kfabropage")};
    const QString classPrefix = QLatin1String(kPageWindowClass);
    QList<HWND> found;
    for (const QString &page : pageNames) {
        found += findMessageWindows(QStringLiteral("%1_%2").arg(classPrefix, page),
                                    QStringLiteral("ThreadRunnerWindow_%1").arg(page));
    }
    found += findMessageWindows(classPrefix, QStringLiteral("ThreadRunnerWindow_konlinetaskpane"));

    QMutexLocker lock(&m_mutex);
    for (HWND window : found)
        appendLocked(window);
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [](HWND window) { return !IsWindow(window); }),
                    m_windows.end());
    return m_windows;
}

QList<HWND> KxPageWindows::windows() const
{
    QMutexLocker lock(&m_mutex);
    return m_windows;
}

void KxPageWindows::forget(const QList<HWND> &gone)
{
    QMutexLocker lock(&m_mutex);
    for (HWND window : gone)
        m_windows.removeAll(window);
}

bool KxPageWindows::collectPublished(QList<HWND> *windows)
{
    QMutexLocker lock(&published().mutex);
    if (!published().list)
        return false;
    *windows = published().list->collectThreadRunnerWindows();
    return true;
}

void KxPageWindows::forgetPublished(const QList<HWND> &gone)
{
    if (gone.isEmpty())
        return;
    QMutexLocker lock(&published().mutex);
    if (published().list)
        published().list->forget(gone);
}

} // namespace clpbrd
