/*
 * Checks that domain URLs, suite folders and the script service path are answered from the
 * profile. The tests share one pattern: make a temporary root, look at the default answer, set a
 * value through the control interface and read it again through the class or function under test.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kcoreapplication.h>
#include <kdomainmgr.h>
#include <kfabrojsserviceloader.h>
#include <khost/control.h>
#include <krt/krt.h>

#include <QDir>

namespace control = khost::control;

namespace {

TEST(KDomainMgr, UrlsComeFromTheProfile)
{
    testsupport::TemporaryRoot root;
    KCoreApplication app;
    KDomainMgr *domains = app.getDomainMgr();
    ASSERT_NE(domains, nullptr);
    // A name with no configured URL gives an empty string, not an error.
    EXPECT_TRUE(domains->getDomainUrl(QStringLiteral("fabroapi")).isEmpty());
    control::setDomainUrl(QStringLiteral("fabroapi"), QStringLiteral("https://api.example.com"));
    EXPECT_EQ(domains->getDomainUrl(QStringLiteral("fabroapi")), QStringLiteral("https://api.example.com"));
    // The null name stays empty even after another name has been configured.
    EXPECT_TRUE(domains->getDomainUrl(QString()).isEmpty());
}

TEST(Krt, FoldersOfTheSuiteLiveUnderTheProfileUnlessConfigured)
{
    testsupport::TemporaryRoot root;
    const QString data = krt::dirs::officeData();
    EXPECT_TRUE(data.startsWith(root.profileDir()));
    EXPECT_TRUE(QDir(data).exists());
    EXPECT_NE(data, krt::dirs::officeHome());
    EXPECT_TRUE(krt::dirs::frameworks().startsWith(root.profileDir()));
    EXPECT_EQ(krt::getPluginPath(QStringLiteral("kfabrocore")),
              krt::dirs::frameworks() + QStringLiteral("/addons/kfabrocore"));

    // This folder lies beside the profile defaults and is not created here, so its existence below
    // shows that configuring or asking for it creates it.
    const QString installed = root.path() + QStringLiteral("/suite");
    control::setFrameworksDir(installed);
    EXPECT_EQ(krt::dirs::frameworks(), installed);
    EXPECT_TRUE(QDir(installed).exists());
}

TEST(KFabroJsServiceLoader, PathComesFromTheProfile)
{
    testsupport::TemporaryRoot root;
    ASSERT_NE(KFabroJsServiceLoader::instance(), nullptr);
    EXPECT_TRUE(KFabroJsServiceLoader::instance()->jsServicePath().isEmpty());
    control::setJsServicePath(QStringLiteral("/opt/suite/jsservice"));
    EXPECT_EQ(KFabroJsServiceLoader::instance()->jsServicePath(), QStringLiteral("/opt/suite/jsservice"));
}

} // namespace
