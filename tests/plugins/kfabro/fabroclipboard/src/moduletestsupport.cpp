/*
 * Redirects TMPDIR to the test's own folder and resets the desktop session, undoing both on
 * destruction.
 */
#include "moduletestsupport.h"

#include <kplatform/control.h>
#include <ksettings.h>

namespace clipboardtest {

SessionRoot::SessionRoot() : m_oldTmpDir(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", m_root.tempDir().toLocal8Bit());
    kplatform::control::resetSession();
}

SessionRoot::~SessionRoot()
{
    kplatform::control::resetSession();
    // An unset variable reads as an empty array, so empty is restored by unsetting it.
    if (m_oldTmpDir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmpDir);
}

void SessionRoot::setShopSetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("ksmartresourceshop"));
    settings.setValue(key, value);
    settings.endGroup();
}

} // namespace clipboardtest
