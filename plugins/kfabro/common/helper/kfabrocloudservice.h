// The signed-in user's cloud-service switch (whether the resources they
// download are kept in their cloud documents as well) and the dialog that
// asks for it (KFabroCloudServiceDlg).
//
// Per-user values of the plug-in settings group "kfabrocommon" are stored
// under the lower-case hexadecimal text of the UTF-8 bytes of
// "<cached user id>_<name>" (perUserSettingsKey). Earlier versions wrote
// "<hexadecimal UTF-8 of the cached user id>_<name>"; such a value is still
// read, and goes when the value is written again.
//
// The switch ("cloudServiceSwitch") is stored as
// "<milliseconds since the epoch>_<state>" (1 on, 0 off, -2 dismissed). The
// dialog is shown only when at least 10 seconds have passed since the last
// one and never while another one is marked as showing
// ("cloudServiceDlgShowing", "lastShowCloudServiceDlgTime" of the same
// group); each decision sends the statistics event "fabro_popup_display"
// with "mod_name" (the host application), "app_id", "app_ver" and "name"
// ("cloud_service").
// Times are the module's clock (fabro::currentMSecsSinceEpoch).
// Thread-safety: the UI thread.
#pragma once

#include <QString>
#include <QVariant>

class QSettings;
class QWidget;

// The settings key of the current user's value `name` (see above).
QString perUserSettingsKey(const QString &name);
// The key earlier versions wrote for it.
QString legacyPerUserSettingsKey(const QString &name);
// The current user's value `name` in the settings' current group: under its
// key, else under the earlier key, else `defaultValue`.
QVariant readPerUserSetting(QSettings &settings, const QString &name, const QVariant &defaultValue);
// Writes it under its key and removes a value under the earlier key.
void writePerUserSetting(QSettings &settings, const QString &name, const QVariant &value);

// Sets `state` to 0, then to the stored state when the stored value has
// exactly two parts; true in that case.
bool isCloudServiceSwitchOn(int &state);
// The stored state of the current user into `state`, true; false, with
// `state` untouched, when nothing (or no "<time>_<state>" text) is stored.
bool readCloudServiceSwitch(int &state);
// Stores the state with the current time.
void setCloudServiceSwitch(int state);
// Shows the cloud-service dialog modally over `parent` when it may be shown
// (see above); the dialog stores the user's choice. True when it was shown.
bool checkShowCloudServiceDlg(QWidget *parent, const QString &plgName, const QString &plgVersion);
