/*
 * Resets the simulated desktop session before and after a test and stores plug-in settings; the
 * temporary root, being a member, exists during both resets.
 */
#include "moduletestsupport.h"

#include <kplatform/control.h>
#include <ksettings.h>

namespace clipboardtest {

SessionRoot::SessionRoot()
{
    kplatform::control::resetSession();
}

SessionRoot::~SessionRoot()
{
    kplatform::control::resetSession();
}

void SessionRoot::setShopSetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("ksmartresourceshop"));
    settings.setValue(key, value);
    settings.endGroup();
}

} // namespace clipboardtest
