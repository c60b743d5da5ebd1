// The built module as the host uses it: loaded with dlopen, entered through
// its one export, unloaded with dlclose. This executable carries none of the
// module's code, so that nothing but the loaded module runs it.
#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include <krt/krt.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>

#include <dlfcn.h>
#include <sqlite3.h>

#include <string>

using kplatform::control::SimulatedApplication;
using testsupport::waitUntil;

namespace {

using AcceptHostMessageFunction = int (*)(DWORD, DWORD, LPCWSTR, DWORD, DWORD);

const char kModulePath[] = FABROCLIPBOARD_MODULE;

// Runs a tool to its end and returns its standard output. A tool that can't start, takes over 30
// seconds or exits with an error yields a text such as "<nm failed>", which callers have to tell
// from real output.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The module's own definitions among its exported symbols: strong ones (nm's
// T, D, B, R), apart from the linker's marks. Weak and unique ones are the
// inline and template code of the headers it includes (Qt's, the C++
// library's), which every user of those headers carries.
QStringList ownDefinitions(const QString &nmOutput)
{
    static const QStringList marks = {QStringLiteral("__bss_start"), QStringLiteral("_edata"),
                                      QStringLiteral("_end"), QStringLiteral("_init"),
                                      QStringLiteral("_fini")};
    QStringList own;
    for (const QString &line : nmOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A line such as "0000000000001139 T AcceptHostMessage" splits into three fields: the type
        // is the last but one and the name the last. The failure text "<nm failed>" has two fields
        // and is skipped, so a failed run gives an empty list, which doesn't equal the expected
        // one.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        const QString &type = fields.at(fields.size() - 2);
        const QString &name = fields.last();
        // The search is case-sensitive, so the lower-case letters nm uses for local symbols don't
        // match; G and S, for small data sections, count as strong definitions too.
        if (QStringLiteral("TDBRGS").contains(type) && !marks.contains(name))
            own.append(name);
    }
    return own;
}

TEST(FabroClipboardModule, ExportsItsEntryAndNothingElseOfOurs)
{
    const QString symbols = run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                                       QString::fromLatin1(kModulePath)});
    EXPECT_EQ(ownDefinitions(symbols), QStringList{QStringLiteral("AcceptHostMessage")})
        << symbols.toStdString();

    const QString table = run(QStringLiteral("readelf"), {QStringLiteral("-Ws"), QStringLiteral("--dyn-syms"),
                                                          QString::fromLatin1(kModulePath)});
    // Needed before the next check: the failure text from run() holds no "UNIQUE" either, so a
    // readelf that didn't run would otherwise pass.
    ASSERT_FALSE(table.startsWith(QLatin1Char('<')));
    EXPECT_FALSE(table.contains(QStringLiteral("UNIQUE"))) << "a unique symbol would pin the module";
}

class LoadedModuleTest : public ::testing::Test
{
protected:
    // Covers tests that end with the module loaded, whether by design or because an assertion left
    // the body early.
    void TearDown() override
    {
        if (m_module)
            unload();
    }

    // Loads the module and looks up its entry. Returns null if either fails, so callers assert on
    // the result before calling it.
    AcceptHostMessageFunction load()
    {
        m_module = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_module, nullptr) << dlerror();
        return m_module ? reinterpret_cast<AcceptHostMessageFunction>(dlsym(m_module, "AcceptHostMessage"))
                        : nullptr;
    }

    // Closes the handle, then clears it so that TearDown doesn't close it a second time. The
    // deferred deletions are delivered here because no event loop runs between the steps of a
    // test.
    void unload()
    {
        ASSERT_EQ(dlclose(m_module), 0);
        m_module = nullptr;
        // The runners' worker threads, ended by now, go with deleteLater.
        QCoreApplication::sendPostedEvents();
        testsupport::deliverDeferredDeletes();
    }

    // RTLD_NOLOAD makes dlopen report whether the library is already resident, without loading it.
    static bool isLoaded() { return dlopen(kModulePath, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

    // As a fixture member it is destroyed after TearDown, so the session root still exists while
    // the module unloads.
    clipboardtest::SessionRoot m_session;
    void *m_module = nullptr;
};

TEST_F(LoadedModuleTest, TheHostStartsItThroughItsEntryAndALaterCallPostsToIt)
{
    SimulatedApplication suite(u"zolq.exe", u"C:/Program Files/Zolq/office6/zolq.exe");
    const HWND page = suite.createWindow(u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage",
                                         u"ThreadRunnerWindow_kfabropage");
    AcceptHostMessageFunction accept = load();
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept(0, 0, u"zolq.exe /tr=3 /qc=aGk=", 0, 0), 100);
    const HWND listener = FindWindowW(u"FabroClipboardWnd", nullptr);
    ASSERT_NE(listener, nullptr);
    // The listener belongs to the thread that called the entry, so this thread's event processing
    // is what serves it.
    EXPECT_EQ(GetWindowThreadProcessId(listener, nullptr), GetCurrentThreadId());
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &received : suite.receivedCopyData(page)) {
            if (received.dwData == 54)
                return true;
        }
        return false;
    })) << "the pages heard that the history is on";

    // Drops the posts recorded during the start, so that the size check below counts those of the
    // second call alone.
    kplatform::control::clearPostedMessages();
    EXPECT_EQ(accept(0, 0, u"zolq.exe /tr=2", 0, 0), 100);
    const auto posted = kplatform::control::postedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, listener);
    EXPECT_EQ(posted[0].message, 6u);
    // The number after /tr= travels as the word parameter: /tr=2 gives 2.
    EXPECT_EQ(posted[0].wParam, 2u);
    // The search continues behind the known listener, so a null result shows that the second call
    // made no second window.
    EXPECT_EQ(FindWindowExW(nullptr, listener, u"FabroClipboardWnd", nullptr), nullptr);
    // Gives the posted request time to be handled while the module's code is still mapped;
    // TearDown unloads it next.
    testsupport::processEventsFor(100);
}

TEST_F(LoadedModuleTest, UnloadingTakesEverythingOfItAway)
{
    SimulatedApplication suite(u"zolq.exe", u"C:/Program Files/Zolq/office6/zolq.exe");
    const HWND page = suite.createWindow(u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage",
                                         u"ThreadRunnerWindow_kfabropage");
    AcceptHostMessageFunction accept = load();
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept(0, 0, u"zolq.exe /tr=0", 0, 0), 100);
    // Waiting for the page's first message makes sure the runner is at work before its window is
    // looked for and the module is closed.
    ASSERT_TRUE(waitUntil([&] { return !suite.receivedCopyData(page).empty(); }));
    // The runner's window is message-only, so it is searched for under HWND_MESSAGE and not among
    // the top-level windows.
    ASSERT_NE(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"ThreadRunnerWindow_fabroclipboard"), nullptr)
        << "the module's message runner is up";

    unload();
    EXPECT_FALSE(isLoaded()) << "nothing pins the module";
    EXPECT_EQ(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"ThreadRunnerWindow_fabroclipboard"), nullptr);
    // Destroying the windows isn't enough: a class left registered could still point to a window
    // procedure in unmapped code.
    WNDCLASSEXW info{};
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleA(nullptr), u"FabroClipboardWnd", &info));
    // What the application goes on doing must not reach the module's code.
    testsupport::processEventsFor(300);

    // Loaded again, it starts afresh.
    accept = load();
    ASSERT_NE(accept, nullptr);
    // Without this, messages from the first load would satisfy the wait below at once.
    suite.clearReceivedCopyData();
    EXPECT_EQ(accept(0, 0, u"zolq.exe /tr=0", 0, 0), 100);
    EXPECT_NE(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !suite.receivedCopyData(page).empty(); }));
    unload();
    EXPECT_FALSE(isLoaded());
}

// The item rows of the history store, read past the module.
int historyRows(const QString &database)
{
    sqlite3 *db = nullptr;
    // Stays -1 if opening, preparing or stepping fails, so that a failed read can't pass for an
    // empty store, which gives 0.
    int rows = -1;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM localstorage_v0", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        // Harmless on the null statement a failed prepare leaves. The close below is needed even
        // after a failed open, since SQLite usually hands out a handle then too.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The history's item folders: the folders named as md5s are.
QStringList itemFolders(const QString &history)
{
    // The pattern is 32 question marks: it matches names of exactly 32 characters, without
    // checking that they are hexadecimal digits.
    return QDir(history).entryList({QStringLiteral("????????????????????????????????")},
                                   QDir::Dirs | QDir::NoDotAndDotDot);
}

TEST_F(LoadedModuleTest, TheUnloadTrimsTheHistoryToItsSizeRowsAndFoldersAlike)
{
    // The history size has to be set before the load and stay well below the 20 copies made, so
    // that the unload has something to trim.
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("clipbrdCacheDataNum"), 5);
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("picklevel"), 1);
    SimulatedApplication suite(u"zolq.exe", u"C:/Program Files/Zolq/office6/zolq.exe");
    const HWND page = suite.createWindow(u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage",
                                         u"ThreadRunnerWindow_kfabropage");
    AcceptHostMessageFunction accept = load();
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept(0, 0, u"zolq.exe /tr=0", 0, 0), 100);
    // Counts the messages numbered 5 that the page has received so far; the loop below uses them
    // as the sign that a copy was taken into the history.
    const auto announced = [&] {
        size_t count = 0;
        for (const auto &received : suite.receivedCopyData(page))
            count += received.dwData == 5 ? 1 : 0;
        return count;
    };
    for (int i = 1; i <= 20; ++i) {
        // Each text differs, from "copy 1" to "copy 20", so that no copy can be merged with an
        // earlier one as a duplicate.
        const std::u16string text = u"copy " + kplatform::control::toUtf16(std::to_string(i));
        ASSERT_TRUE(waitUntil([&] { return suite.copy({kplatform::control::ClipboardData::unicodeText(text)}); }));
        // Waits for the announcement before the next copy, so that a later copy can't replace one
        // not yet read. The count must be exact: at i = 3, a fourth announcement would leave the
        // condition false until the wait gives up.
        ASSERT_TRUE(waitUntil([&] { return announced() == static_cast<size_t>(i); })) << i;
    }

    // The trim is part of the shutdown, so rows and folders are counted after it: of 20 items, 5
    // remain in both places.
    unload();
    const QString home = krt::dirs::officeHome() + QStringLiteral("/fabroclipboard/");
    EXPECT_EQ(historyRows(home + QStringLiteral("clipbrd.db")), 5);
    EXPECT_EQ(itemFolders(home + QStringLiteral("default")).size(), 5);
}

} // namespace
