// The host's settings stores, used through the QSettings interface. Each is an
// INI file under the host profile's configuration folder; the user scope and the
// system scope are different files.
#pragma once

#include <khost/khostglobal.h>

#include <QSettings>

// Settings shared by the host's components ("kcommonsettings.ini").
class KHOST_API KCommonSettings : public QSettings
{
    Q_OBJECT
public:
    explicit KCommonSettings(QSettings::Scope scope = QSettings::UserScope, QObject *parent = nullptr);
    static QString filePath(QSettings::Scope scope);
};

// The plug-ins' settings, one group per component ("kpluginssettings.ini").
class KHOST_API KPluginsSettings : public QSettings
{
    Q_OBJECT
public:
    explicit KPluginsSettings(QSettings::Scope scope = QSettings::UserScope, QObject *parent = nullptr);
    static QString filePath(QSettings::Scope scope);
};

// The cloud client's cached settings (user centre, user info; "kcloudsafesettings.ini").
class KHOST_API KZOLQCloudSafeSettings : public QSettings
{
    Q_OBJECT
public:
    explicit KZOLQCloudSafeSettings(QSettings::Scope scope = QSettings::UserScope, QObject *parent = nullptr);
    static QString filePath(QSettings::Scope scope);
};
