// Control interface of the host stand-ins, for tests and the host program.
// Module code never calls it.
#pragma once

#include <khost/khostglobal.h>

#include <QString>
#include <QStringList>

namespace khost {
namespace control {

// The host application's name, as krt::appName reports it (default "zolq").
KHOST_API void setAppName(const QString &name);

// "function (file:line)" of every task posted to a task poster since the last
// clear, in posting order.
KHOST_API QStringList postedTaskLocations();
KHOST_API void clearPostedTaskLocations();

// Number of KThreadTaskPoster objects alive in the process.
KHOST_API int livePosterCount();

} // namespace control
} // namespace khost
