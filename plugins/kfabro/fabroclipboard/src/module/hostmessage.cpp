#include "hostmessage.h"

#include "kclpbrdmodule.h"
#include "kdeferredcalls.h"
#include "khostcommandline.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace clpbrd {

namespace {

const char16_t kListenerWindowClass[] = u"FabroClipboardWnd";
const UINT kHostMessage = 6;
const int kAutoStartupDelayMs = 60000;

} // namespace

// Characters outside the base64 alphabet are skipped, so a damaged value gives
// damaged text.
QString hostRequestText(const QString &value)
{
    const QByteArray bytes = QByteArray::fromBase64(value.toUtf8());
    return QString::fromUtf8(bytes.constData(),
                             static_cast<int>(qstrnlen(bytes.constData(), static_cast<uint>(bytes.size()))));
}

int acceptHostMessage(LPCWSTR commandLine)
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

    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();
    // The module owns the timer: one still pending must not outlive the module's code.
    if (request != 0)
        module->setAutoStartup(true);
    else
        fabro::setOwnedTimeout(module, kAutoStartupDelayMs, [module] { module->onSendAutoStartup(); });
    module->onHostMessage(request, hostRequestText(parser.value(QStringLiteral("qc"))));
    return 100;
}

} // namespace clpbrd
