// The signed-in user's cloud-service switch (whether the resources they
// download are kept in their cloud documents as well) and the dialog that
// asks for it.
//
// The switch is stored per user in the plug-in settings group "kfabrocommon",
// under the key "<hexadecimal UTF-8 of the cached user id>_cloudServiceSwitch",
// as "<milliseconds since the epoch>_<state>". The dialog is shown at most
// once every 9 seconds and never while another one is marked as showing
// ("cloudServiceDlgShowing", "lastShowCloudServiceDlgTime" of the same
// group); each decision sends the statistics event "fabro_popup_display"
// with "mod_name" (the host application), "app_id", "app_ver" and "name"
// ("cloud_service").
// Times are the module's clock (fabro::currentMSecsSinceEpoch).
// Thread-safety: the UI thread.
#pragma once

#include <QString>

class QWidget;

// Sets `state` to 0, then to the stored state when the stored value has
// exactly two parts; true in that case.
bool isCloudServiceSwitchOn(int &state);
// The stored state of the current user into `state`, true; false, with
// `state` untouched, when nothing (or no "<time>_<state>" text) is stored.
bool readCloudServiceSwitch(int &state);
// Stores the state with the current time.
void setCloudServiceSwitch(int state);
// Shows the cloud-service dialog modally over `parent` when it may be shown
// (see above) and stores the user's choice (a closed dialog stores nothing);
// true when it was shown.
bool checkShowCloudServiceDlg(QWidget *parent, const QString &plgName, const QString &plgVersion);
