/*
 * Checks that the module information describes the binary it is linked into: first the test
 * executable itself, then two libraries loaded at run time. Each library exports a function that
 * fills a list with its own five facts. The list is copied, the library is unloaded, and the facts
 * are compared with the path, name and version expected for it.
 */
#include <gtest/gtest.h>

#include "cfileversioninfo.h"
#include "kxmoduleinfo.h"

#include <windows.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace {

TEST(KxModuleInfo, DescribesTheModuleThatLinksIt)
{
    const KxModuleInfo *info = KxModuleInfo::instance();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, KxModuleInfo::instance());
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    EXPECT_EQ(info->modulePath(), executable.canonicalFilePath());
    EXPECT_EQ(info->moduleDir(), executable.canonicalPath());
    EXPECT_EQ(info->moduleName(), QStringLiteral("module_test"));
    ASSERT_NE(info->versionInfo(), nullptr);
    // Two calls must give the same pointer, not a new object each time.
    EXPECT_EQ(info->versionInfo(), info->versionInfo());
    EXPECT_EQ(info->fileVersion(), QStringLiteral("3.4.5.6"));
}

TEST(KxModuleInfo, AnyObjectAnswersAsTheProcessWideOne)
{
    // An object made here, or a copy of one, must give the same answers as instance().
    const KxModuleInfo local;
    const KxModuleInfo copy = local;
    for (const KxModuleInfo *info : {&local, &copy}) {
        EXPECT_EQ(info->modulePath(), KxModuleInfo::instance()->modulePath());
        EXPECT_EQ(info->moduleName(), KxModuleInfo::instance()->moduleName());
        EXPECT_EQ(info->fileVersion(), KxModuleInfo::instance()->fileVersion());
    }
}

struct ModuleCase
{
    const char *path;
    const char *name;
    const char *version;
    const char *versionInfo;
};

void PrintTo(const ModuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class KxModuleInfoOfAModule : public ::testing::TestWithParam<ModuleCase>
{
};

TEST_P(KxModuleInfoOfAModule, NameDropsTheLibrarySuffixAndVersionComesFromItsRecord)
{
    const ModuleCase &c = GetParam();
    const QString path = QString::fromLocal8Bit(c.path);
    // utf16() points into path, which therefore has to stay alive during the call.
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.utf16()));
    ASSERT_NE(module, nullptr);
    using FactsFn = void (*)(QStringList *);
    // The exported name carries no type, so FactsFn has to be kept in step with moduleInfoFacts by
    // hand.
    auto facts =
        reinterpret_cast<FactsFn>(reinterpret_cast<void *>(GetProcAddress(module, "moduleInfoFacts")));
    ASSERT_NE(facts, nullptr);
    QStringList answer;
    facts(&answer);
    // Deep copies: literals of the module go with it when it is unloaded.
    QStringList copies;
    for (const QString &fact : answer)
        copies.append(QString(fact.constData(), fact.size()));
    answer.clear();
    FreeLibrary(module);
    answer = copies;
    ASSERT_EQ(answer.size(), 5);
    EXPECT_EQ(answer[0], QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(answer[1], QFileInfo(path).canonicalPath());
    EXPECT_EQ(answer[2], QString::fromLatin1(c.name));
    EXPECT_EQ(answer[3], QString::fromLatin1(c.version));
    EXPECT_EQ(answer[4], QString::fromLatin1(c.versionInfo));
}

// The second library has no file version, yet it still answers with a version info object; its
// version text is just empty.
INSTANTIATE_TEST_SUITE_P(Modules, KxModuleInfoOfAModule,
                         ::testing::Values(ModuleCase{ABC_DLL_FIXTURE, "abc", "6.1.0.2", "has version info"},
                                           ModuleCase{NOVERSION_FIXTURE, "kfabronoversion", "",
                                                      "has version info"}));

} // namespace
