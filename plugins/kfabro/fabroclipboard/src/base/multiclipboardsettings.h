// The add-on's own settings: the group "multiclipboard" of the host's plug-in
// settings (user scope). Each call opens the settings anew and reads the key
// with its default; nothing is cached and nothing is written here. What a
// value that is no number means is the caller's rule.
//
// Thread-safety: any thread; each call uses a settings object of its own.
#pragma once

#include <QString>
#include <QVariant>

namespace clpbrd {

QVariant readMultiClipboardSetting(const QString &key, const QVariant &defaultValue);

} // namespace clpbrd
