#include <gtest/gtest.h>

#include <khost/control.h>
#include <krt/krt.h>

#include "testsupport.h"

namespace control = khost::control;

namespace {

TEST(KrtPrograms, StartRequestsAreRecordedNotRun)
{
    testsupport::TemporaryRoot root;
    control::clearStartedPrograms();
    EXPECT_TRUE(krt::startDetachedProgram(QStringLiteral("/opt/prog"),
                                          {QStringLiteral("a b"), QStringLiteral("\"; rm -rf /")}));
    const QList<control::StartedProgram> started = control::startedPrograms();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].program, QStringLiteral("/opt/prog"));
    EXPECT_EQ(started[0].arguments, (QStringList{QStringLiteral("a b"), QStringLiteral("\"; rm -rf /")}));
    control::clearStartedPrograms();
    EXPECT_TRUE(control::startedPrograms().isEmpty());
}

TEST(KrtPrograms, InstallRootComesFromTheProfile)
{
    testsupport::TemporaryRoot root;
    EXPECT_FALSE(krt::dirs::officeInstallRoot().isEmpty());
    control::setOfficeInstallRoot(root.path() + QStringLiteral("/suite"));
    EXPECT_EQ(krt::dirs::officeInstallRoot(), root.path() + QStringLiteral("/suite"));
    control::setOfficeInstallRoot(QString());
    EXPECT_TRUE(krt::dirs::officeInstallRoot().isEmpty());
}

} // namespace
