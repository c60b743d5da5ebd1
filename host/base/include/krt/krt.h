// The host runtime's application facts and well-known folders.
#pragma once

#include <khost/khostglobal.h>

#include <QString>
#include <QStringList>

namespace krt {

// The running host application's name ("zolq", "qir", "vyp", ...); one log file
// and similar per-application files carry it.
KHOST_API QString appName();

// Starts a program of the suite detached from this process, with each argument
// passed on as it is (never through a shell or one command line). This host
// records the request for khost::control::startedPrograms instead of starting
// anything, and answers true.
KHOST_API bool startDetachedProgram(const QString &program, const QStringList &arguments);

// The folder of a plug-in: "<frameworks>/addons/<name>".
KHOST_API QString getPluginPath(const QString &name);

namespace dirs {

// The per-user office home folder ("<data>/office"), created when missing.
KHOST_API QString officeHome();

// The per-user office data folder ("<data>/officedata"), created when missing.
KHOST_API QString officeData();

// The suite's installation folder, where its libraries and "addons" live
// (host.ini "dirs/frameworks", else "<data>/frameworks"), created when missing.
KHOST_API QString frameworks();
// The suite's installation root, above its program folder "office6"
// (host.ini "dirs/officeInstallRoot", else "<data>/install"); empty when the
// profile sets it empty. Not created.
KHOST_API QString officeInstallRoot();

// The user's desktop folder (host.ini "dirs/desktop", else the system's
// desktop location), created when missing.
KHOST_API QString desktop();

// The suite's own launcher program, the one desktop shortcuts start
// (host.ini "dirs/launcher", else "<frameworks>/kfabrohost").
KHOST_API QString compactLaunchExePath();

} // namespace dirs

namespace shell {

// Hands an address to the desktop's URL handler. This host records it
// (khost::control::openedUrls) instead of opening anything, and answers true.
KHOST_API bool openUrl(const QString &url);

} // namespace shell

namespace i18n {

// The user-interface languages of the suite, most preferred first: host.ini
// "i18n/languages" (a list), else the system locale's. Format 1 names them as
// the suite's language folders do ("zh_CN", "en_US"), any other format as
// BCP 47 tags ("zh-CN"). With `fallbacks`, each language with a territory is
// followed by its bare language ("zh") unless the list holds that already.
KHOST_API QStringList languages(int format, bool fallbacks);

} // namespace i18n
} // namespace krt
