// Shared set-up of the tests of the clipboard add-on's module: a host profile
// and temporary folder of the test's own, an empty desktop session, and the
// switches the tests need.
#pragma once

#include "testsupport.h"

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
};

} // namespace clipboardtest
