/*
 * Checks the krt helpers for starting programs, finding the install folder and listing the
 * interface languages, against settings made through khost::control. A TemporaryRoot is set up
 * before a test changes any setting.
 */
#include <gtest/gtest.h>

#include <khost/control.h>
#include <krt/krt.h>

#include "testsupport.h"

#include <QLocale>

namespace control = khost::control;

namespace {

TEST(KrtPrograms, StartRequestsAreRecordedNotRun)
{
    testsupport::TemporaryRoot root;
    control::clearStartedPrograms();
    // The blank, quote and semicolon must come back unchanged inside their own argument, with no
    // splitting or quoting as a shell would do.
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
    // An empty root is kept as a setting of its own and does not bring back the non-empty default
    // seen above.
    control::setOfficeInstallRoot(QString());
    EXPECT_TRUE(krt::dirs::officeInstallRoot().isEmpty());
}

struct LanguageCase
{
    const char *name;
    QStringList configured;
    // 1 gives the form zh_CN and 0 gives zh-CN, whichever separator was configured.
    int format;
    // Adds the bare language after its regional form unless the list has it already: en_GB, en,
    // en_US stays as it is, because en for en_US is there.
    bool fallbacks;
    QStringList expected;
};

TEST(KrtLanguages, TheProfilesLanguagesInTheFormAsked)
{
    const LanguageCase cases[] = {
        {"FolderNames", {"zh_CN", "en-US"}, 1, false, {"zh_CN", "en_US"}},
        {"Tags", {"zh_CN", "en_US"}, 0, false, {"zh-CN", "en-US"}},
        {"FallbacksFollowTheirLanguage", {"zh_CN", "en_US"}, 1, true, {"zh_CN", "zh", "en_US", "en"}},
        {"AFallbackListedAlreadyComesOnce", {"en_GB", "en", "en_US"}, 1, true, {"en_GB", "en", "en_US"}},
        {"ABareLanguageHasNoFallback", {"de"}, 1, true, {"de"}},
    };
    testsupport::TemporaryRoot root;
    for (const LanguageCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        control::setUiLanguages(entry.configured);
        EXPECT_EQ(krt::i18n::languages(entry.format, entry.fallbacks), entry.expected);
    }
    // With no language configured, the system locale's name is the answer.
    control::setUiLanguages({});
    EXPECT_EQ(krt::i18n::languages(1, false), QStringList{QLocale::system().name()});
}

} // namespace
