// The once-per-application scene recommendation: a feature that recommends
// something for the scene the user is in does so only the first time in each
// application, and records when and from which module it did.
//
// The record is the INI file "default.ini" in "<office data>/kfabrocommon"
// (UTF-8): "<application name><suffix>" (bool, default true) says whether the
// recommendation may still be made; "<key>/time" and "<key>/module" say when
// and by whom one was made. Both operations do nothing while the host's remote
// switch "type.scene_recommend" is off or its switch service is missing.
// Thread-safety: the UI thread.
#pragma once

#include <QString>

// The record file's path; its folder is made when missing (empty when it
// cannot be made).
QString sceneRecommendIniPath();
// True only for the first call per application and suffix; false while the
// remote switch is off (then nothing is written).
bool isSceneRecommendEnabled(const QString &suffix);
// Writes "<key>/time" = now and "<key>/module" = `module`.
void recordSceneRecommend(const QString &key, const QString &module);
