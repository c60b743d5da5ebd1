// Shared set-up of the tests of the clipboard add-on's module: a host profile,
// a temporary folder of the test's own (the shared memory of the capture state
// is keyed by a file there, so tests running at the same time do not see each
// other's), an empty desktop session, and the switches the tests need.
#pragma once

#include "testsupport.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace clipboardtest {

class SessionRoot
{
public:
    SessionRoot();
    ~SessionRoot();
    SessionRoot(const SessionRoot &) = delete;
    SessionRoot &operator=(const SessionRoot &) = delete;

    // A value of the group "ksmartresourceshop" of the host's plug-in settings.
    static void setShopSetting(const QString &key, const QVariant &value);

    testsupport::TemporaryRoot &root() { return m_root; }

private:
    testsupport::TemporaryRoot m_root;
    QByteArray m_oldTmpDir;
};

} // namespace clipboardtest
