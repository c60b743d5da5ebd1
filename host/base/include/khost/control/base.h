// Control interface of the host runtime (application facts, folders, task
// posters, logger), for tests and the host program.
// Module code never calls it; <khost/control.h> gathers every part.
#pragma once

#include <khost/khostglobal.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace khost {
namespace control {

// The host application's name, as krt::appName reports it (default "zolq").
KHOST_API void setAppName(const QString &name);
// The user-interface languages krt::i18n::languages reports, most preferred
// first, written as the suite's language folders are ("en_US"); an empty list
// goes back to the system locale's.
KHOST_API void setUiLanguages(const QStringList &languages);

// "function (file:line)" of every task posted to a task poster since the last
// clear, in posting order.
KHOST_API QStringList postedTaskLocations();
KHOST_API void clearPostedTaskLocations();

// Number of KThreadTaskPoster objects alive in the process.
KHOST_API int livePosterCount();

// ---- Folders and programs ----

KHOST_API void setFrameworksDir(const QString &path);
// krt::dirs::desktop; an empty path goes back to the system's desktop.
KHOST_API void setDesktopDir(const QString &path);
// Addresses handed to krt::shell::openUrl since the last clear, in order;
// none of them was opened.
KHOST_API QStringList openedUrls();
KHOST_API void clearOpenedUrls();
// krt::dirs::officeInstallRoot; an empty path makes it empty.
KHOST_API void setOfficeInstallRoot(const QString &path);

// Programs the module asked the host to start (krt::startDetachedProgram)
// since the last clear, in order; none of them was started.
struct StartedProgram
{
    QString program;
    QStringList arguments;
};
KHOST_API QList<StartedProgram> startedPrograms();
KHOST_API void clearStartedPrograms();

// ---- Host logger ----

struct LoggedMessage
{
    int level; // KxLoggerLite::Level
    QString tag;
    QString text;
};
// The last 2000 messages given to KxLoggerLite since the last clear, in order.
KHOST_API QList<LoggedMessage> loggedMessages();
KHOST_API void clearLoggedMessages();

} // namespace control
} // namespace khost
