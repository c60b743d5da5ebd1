// The host runtime's application facts and well-known folders.
#pragma once

#include <khost/khostglobal.h>

#include <QString>

namespace krt {

// The running host application's name ("zolq", "qir", "vyp", ...); one log file
// and similar per-application files carry it.
KHOST_API QString appName();

namespace dirs {

// The per-user office home folder ("<data>/office"), created when missing.
KHOST_API QString officeHome();

} // namespace dirs
} // namespace krt
