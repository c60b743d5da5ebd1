/*
 * Reads one key of the group; the group needs no closing, as the settings object ends with the
 * call.
 */
#include "multiclipboardsettings.h"

#include <ksettings.h>

namespace clpbrd {

QVariant readMultiClipboardSetting(const QString &key, const QVariant &defaultValue)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    return settings.value(key, defaultValue);
}

} // namespace clpbrd
