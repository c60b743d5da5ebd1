// The host runtime's application facts and well-known folders.
#pragma once

#include <khost/khostglobal.h>

#include <QString>

namespace krt {

// The running host application's name ("zolq", "qir", "vyp", ...); one log file
// and similar per-application files carry it.
KHOST_API QString appName();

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

} // namespace dirs
} // namespace krt
