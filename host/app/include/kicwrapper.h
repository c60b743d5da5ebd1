// The core application's switch service: remote on/off switches the suite
// receives for its features ("type.scene_recommend", ...). Here the switches
// are what khost::control::setRemoteSwitch set; an unset one answers the
// caller's default.
// Thread-safety: any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>
#include <QString>

class KHOST_API KicSettings : public QObject
{
    Q_OBJECT
public:
    explicit KicSettings(QObject *parent = nullptr);

    bool querySwitch(const QString &name, bool defaultValue) const;
};

class KHOST_API KicWrapper : public QObject
{
    Q_OBJECT
public:
    explicit KicWrapper(QObject *parent = nullptr);

    // The switch settings, or null when the host has none
    // (khost::control::setKicSettingsAvailable).
    KicSettings *settings();

private:
    KicSettings *m_settings;
};
