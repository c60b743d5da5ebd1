// The clipboard add-on module. Its subsystems live in the static libraries it
// links; the host reaches it through the exported entry alone.
#include "kclpbrdmodule.h"
#include "khostcommandline.h"

#include <windows.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <QTimer>

namespace {

const char16_t kListenerWindowClass[] = u"FabroClipboardWnd";
const UINT kHostMessage = 6;

// "qc" is base64 of UTF-8 text, read up to its first NUL. Characters outside the
// base64 alphabet are skipped, so a damaged value gives damaged text.
QString decodeRequestText(const QString &value)
{
    const QByteArray bytes = QByteArray::fromBase64(value.toUtf8());
    return QString::fromUtf8(bytes.constData(),
                             static_cast<int>(qstrnlen(bytes.constData(), static_cast<uint>(bytes.size()))));
}

} // namespace

// The host's call, on its user-interface thread: the first one in a desktop
// starts the add-on, later ones (in this process or another) post their request
// to the running add-on's window. The four other arguments are the host's and
// are not used. Always 100.
extern "C" __attribute__((visibility("default"))) int WINAPI AcceptHostMessage(DWORD, DWORD,
                                                                               LPCWSTR commandLine, DWORD,
                                                                               DWORD)
{
    KHostCommandLine parser;
    parser.parse(commandLine ? QString::fromUtf16(commandLine) : QString(), true);
    const int request = parser.value(QStringLiteral("tr")).toInt(nullptr, 10);

    if (const HWND running = FindWindowW(kListenerWindowClass, nullptr)) {
        // The running add-on takes the request without its text.
        PostMessageW(running, kHostMessage, static_cast<WPARAM>(request), 0);
        return 100;
    }

    CoInitialize(nullptr);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(QDateTime::currentDateTime().toMSecsSinceEpoch() & 0xFFFFFFFF));
    QT_WARNING_POP

    clpbrd::KClpBrdModule *module = clpbrd::KClpBrdModule::instance();
    module->start();
    if (request != 0)
        module->setAutoStartup(true);
    else
        QTimer::singleShot(60000, module, SLOT(onSendAutoStartup()));
    module->onHostMessage(request, decodeRequestText(parser.value(QStringLiteral("qc"))));
    return 100;
}
