#include <khost/webviewprocess.h>

#include <QCoreApplication>

#include <unistd.h>

namespace khost {
namespace webview {

void prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace webview
} // namespace khost
