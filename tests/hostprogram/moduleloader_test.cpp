/*
 * Checks the loader's command line text and the life of a module from load through call to unload,
 * using two fixture modules built for it. Results are confirmed from outside the loader by asking
 * the dynamic linker whether the fixture is still mapped. Since that state belongs to the whole
 * process, a test that leaves a module behind has to run apart from the others.
 */
#include "moduleloader.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <dlfcn.h>

namespace {

bool isMapped(const char *path)
{
    // RTLD_NOLOAD never maps the file; it yields a handle only if the module is already resident.
    // That handle adds a reference, which the dlclose below gives back so that the check changes
    // nothing.
    void *handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace

TEST(ModuleLoaderCommandLine, IsTheSuitesProgramThenItsOptions)
{
    // Empty text leaves out `/qc` altogether. The last case pins the encoding: U+00E4 is C3 A4 in
    // UTF-8, giving `w6Q=`, whereas Latin-1 E4 would give `5A==`.
    const struct
    {
        const char *name;
        int request;
        QString text;
        QString expected;
    } cases[] = {
        {"request only", 2, QString(), QStringLiteral("\"C:\\Office\\zolq.exe\" /tr=2")},
        {"request zero", 0, QString(), QStringLiteral("\"C:\\Office\\zolq.exe\" /tr=0")},
        {"text as base64 of UTF-8", 8, QStringLiteral("{\"a\":1}"),
         QStringLiteral("\"C:\\Office\\zolq.exe\" /tr=8 /qc=eyJhIjoxfQ==")},
        {"text beyond ASCII", 8, QStringLiteral("\u00e4"), QStringLiteral("\"C:\\Office\\zolq.exe\" /tr=8 /qc=w6Q=")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModuleLoader::commandLine(QStringLiteral("C:\\Office\\zolq.exe"), c.request, c.text), c.expected)
            << c.name;
}

TEST(ModuleLoaderLoad, RefusesWhatIsNoModuleOrHasNoEntry)
{
    const struct
    {
        const char *name;
        QString path;
        QString errorPart;
    } cases[] = {
        {"missing file", QStringLiteral("/nonexistent/fabroclipboard.so"),
         QStringLiteral("cannot load /nonexistent/fabroclipboard.so")},
        {"module without the entry", QStringLiteral(NO_ENTRY_FIXTURE_PATH), QStringLiteral("has no entry AcceptHostMessage")},
    };
    // A new loader for each case, so no failure can influence the next. A failed load must leave
    // it unloaded, with calls answered by -1.
    for (const auto &c : cases) {
        ModuleLoader loader;
        QString error;
        EXPECT_FALSE(loader.load(c.path, &error)) << c.name;
        EXPECT_TRUE(error.contains(c.errorPart)) << c.name << ": " << error.toStdString();
        EXPECT_FALSE(loader.isLoaded()) << c.name;
        EXPECT_EQ(loader.acceptHostMessage(QStringLiteral("x")), -1) << c.name;
    }
    EXPECT_FALSE(isMapped(NO_ENTRY_FIXTURE_PATH)) << "a refused module is closed again";
}

TEST(ModuleLoaderLoad, PassesTheCommandLineAndUnloadsTheModule)
{
    ModuleLoader loader;
    QString error;
    ASSERT_TRUE(loader.load(QStringLiteral(ENTRY_PROBE_FIXTURE_PATH), &error)) << error.toStdString();
    const QString commandLine = ModuleLoader::commandLine(QStringLiteral("C:\\Office\\zolq.exe"), 2);
    EXPECT_EQ(loader.acceptHostMessage(commandLine), 100);

    // Opens the instance the loader already mapped, so the values read below are those left by the
    // loader's call.
    void *probe = dlopen(ENTRY_PROBE_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    auto received = reinterpret_cast<const char16_t *(*)()>(dlsym(probe, "entryProbeCommandLine"));
    auto calls = reinterpret_cast<int (*)()>(dlsym(probe, "entryProbeCalls"));
    ASSERT_TRUE(received && calls);
    EXPECT_EQ(QString::fromUtf16(received()), commandLine);
    EXPECT_EQ(calls(), 1);
    // This reference must go before `unload`, or it would keep the module mapped after the loader
    // lets go of its own.
    dlclose(probe);

    QString detail;
    EXPECT_EQ(loader.unload(&detail), ModuleLoader::UnloadResult::Unloaded) << detail.toStdString();
    EXPECT_FALSE(isMapped(ENTRY_PROBE_FIXTURE_PATH));
    // A second unload is reported as such, not as another success.
    EXPECT_EQ(loader.unload(&detail), ModuleLoader::UnloadResult::NotLoaded);
}

// The pinned module stays for the rest of the process: in a process of its own.
TEST(ModuleLoaderLoad, ReportsAModuleThatStaysLoaded)
{
    testsupport::inOwnProcess([] {
        ModuleLoader loader;
        QString error;
        ASSERT_TRUE(loader.load(QStringLiteral(ENTRY_PROBE_FIXTURE_PATH), &error)) << error.toStdString();
        // With this command line the probe stays resident, so `unload` must notice that the module
        // outlived its release and name its path in the detail.
        loader.acceptHostMessage(QStringLiteral("zolq.exe /pin"));
        QString detail;
        EXPECT_EQ(loader.unload(&detail), ModuleLoader::UnloadResult::StillLoaded);
        EXPECT_TRUE(detail.contains(QStringLiteral(ENTRY_PROBE_FIXTURE_PATH))) << detail.toStdString();
        EXPECT_TRUE(isMapped(ENTRY_PROBE_FIXTURE_PATH));
    });
}

TEST(ModuleLoaderLoad, LoadsOneModuleAtATime)
{
    ModuleLoader loader;
    QString error;
    ASSERT_TRUE(loader.load(QStringLiteral(ENTRY_PROBE_FIXTURE_PATH), &error));
    // Even the same path is refused while a module is held, and the refusal leaves the first one
    // loaded.
    EXPECT_FALSE(loader.load(QStringLiteral(ENTRY_PROBE_FIXTURE_PATH), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("loaded already"))) << error.toStdString();
    EXPECT_TRUE(loader.isLoaded());
}
