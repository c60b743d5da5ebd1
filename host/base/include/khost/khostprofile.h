// The host profile root: the one folder every host stand-in reads its
// configuration from and keeps its files under.
//
// The root is, in order: the last setRoot() of this process, the environment
// variable KFABRO_HOST_ROOT, or none, in which case the user's standard data and
// config folders are used ("<GenericDataLocation>/kfabrohost" and
// "<GenericConfigLocation>/kfabrohost"). With a root, data and configuration
// live in "<root>/data" and "<root>/config".
#pragma once

#include <khost/khostglobal.h>

#include <QString>

namespace khost {

class KHOST_API HostProfile
{
public:
    static QString root();
    static void setRoot(const QString &root);

    static QString dataDir();
    static QString configDir();

    // "<configDir>/host.ini": the profile's own settings (application name, ...).
    static QString hostSettingsPath();
};

} // namespace khost
