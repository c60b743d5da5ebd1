// The clipboard add-on's switches in the group "ksmartresourceshop" of the
// host's plug-in settings (user scope). Every reader opens the settings anew
// and reads the key with its default; nothing is cached and nothing is written
// here. A value of the wrong type converts as QVariant converts it (a text that
// is no number reads as 0).
//
// Thread-safety: any thread (the user-interface thread and the listener's
// worker call them); each call uses a settings object of its own.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace clpbrd {

QVariant readShopSetting(const QString &key, const QVariant &defaultValue);
bool readShopSettingBool(const QString &key, bool defaultValue);

// "listenClipbrd", default false: whether clipboard changes are captured at all.
bool isListenClipboardOn();
// "clipbrdCacheDataNum", default 1000: the history's size after a trim.
int clipboardCacheDataNum();
// "startHistory", default -1: 1 makes new items start without the delete mark.
int startHistorySetting();

// "picklevel", default 0: 2 captures copies of every process, not only the suite's.
int pickLevel();
// "onlyfavorite", default true.
bool isOnlyFavorite();
// "resourceToCloud", default true.
bool isResourceToCloud();
// "bubbleIntervalConfig": base64 of a JSON object; empty for an empty text, bad
// base64 or bad JSON.
QVariantMap readBubbleIntervalConfig();
// Whether the copy recommendation bubble may show: the remote switch "showBubble"
// (group "ksmartresourceshop" of the remote configuration, cached 3600 s) is "1",
// "bubbleIntervalTime" (milliseconds since the epoch) is not in the future, "copy"
// of "bubbleSwitchConfig" is not 0 and "recommend" (default true) is on; checked
// in that order.
bool canShowCopyBubble();

} // namespace clpbrd
