// The built module as the host uses it: loaded with dlopen, entered through
// its one export, unloaded with dlclose. This executable carries none of the
// module's code, so that nothing but the loaded module runs it.
#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <dlfcn.h>

#include <string>

using kplatform::control::SimulatedApplication;
using testsupport::waitUntil;

namespace {

using AcceptHostMessageFunction = int (*)(DWORD, DWORD, LPCWSTR, DWORD, DWORD);

// The macro must expand to a string literal, since it initialises a char array; dlopen, nm and
// readelf all get this one path, so the symbols examined belong to the module that is loaded.
const char kModulePath[] = FABROCLIPBOARD_MODULE;

// Returns the program's standard output, or a marker such as "<nm failed>" in its place. The
// marker is ordinary text, so a caller must make sure that it cannot pass for good output.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started, so a missing tool ends
    // here just as a timeout of 30 seconds does.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A symbol that the toolchain or the C++ library defines, not the module's code:
// the linker's marks, and the library's templates (namespace std, mangled "St").
bool isToolchainSymbol(const QString &name)
{
    // The namespace must follow the prefix directly: _ZNSt6vectorIiSaIiEED1Ev matches, while
    // _Z3fooSt6vectorIiSaIiEE, a function foo that merely takes a vector, does not and counts as
    // the module's own. The 9 is the mangled length of __gnu_cxx.
    static const QRegularExpression standard(QStringLiteral("^_Z(Z?N?K?|T[ISV]|GVZ?N?K?)(St|9__gnu_cxx)"));
    static const QStringList marks = {QStringLiteral("__bss_start"), QStringLiteral("_edata"),
                                      QStringLiteral("_end"), QStringLiteral("_init"),
                                      QStringLiteral("_fini")};
    return marks.contains(name) || standard.match(name).hasMatch();
}

TEST(FabroClipboardModule, ExportsItsEntryAndNothingElseOfOurs)
{
    const QString symbols = run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                                       QString::fromLatin1(kModulePath)});
    QStringList ours;
    for (const QString &line : symbols.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The name is the last field of an nm line. A failed run needs no check of its own here:
        // "<nm failed>" leaves "failed>" in the list, and the comparison below fails.
        const QString name = line.section(QLatin1Char(' '), -1);
        if (!isToolchainSymbol(name))
            ours.append(name);
    }
    EXPECT_EQ(ours, QStringList{QStringLiteral("AcceptHostMessage")}) << symbols.toStdString();

    // nm's names alone do not settle whether the module can be unloaded. readelf prints the
    // binding too, and the dynamic loader never unloads a library once a UNIQUE symbol of it is in
    // use.
    const QString table = run(QStringLiteral("readelf"), {QStringLiteral("-Ws"), QStringLiteral("--dyn-syms"),
                                                          QString::fromLatin1(kModulePath)});
    // Without this check a failed readelf would pass the next one, because its marker does not
    // contain "UNIQUE" either.
    ASSERT_FALSE(table.startsWith(QLatin1Char('<')));
    EXPECT_FALSE(table.contains(QStringLiteral("UNIQUE"))) << "a unique symbol would pin the module";
}

class LoadedModuleTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Reached with a handle when a test ends without unload(), whether by design or after a
        // failed assertion. The test's own locals are gone by now, but m_session still exists, as
        // members outlive TearDown.
        if (m_module)
            dlclose(m_module);
    }

    AcceptHostMessageFunction load()
    {
        // RTLD_NOW resolves the module's undefined functions at once, so a missing one fails here
        // and not in the middle of a test.
        m_module = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_module, nullptr) << dlerror();
        return m_module ? reinterpret_cast<AcceptHostMessageFunction>(dlsym(m_module, "AcceptHostMessage"))
                        : nullptr;
    }

    void unload()
    {
        ASSERT_EQ(dlclose(m_module), 0);
        // Clearing the handle keeps TearDown from closing it a second time; if dlclose fails, the
        // assertion returns first and TearDown tries again.
        m_module = nullptr;
    }

    // With RTLD_NOLOAD dlopen does not load the file; it gives a handle only if the module is
    // still in the process.
    static bool isLoaded() { return dlopen(kModulePath, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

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
    // The listener belongs to the thread that called the entry, so its messages are handled when
    // this thread processes events.
    EXPECT_EQ(GetWindowThreadProcessId(listener, nullptr), GetCurrentThreadId());
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &received : suite.receivedCopyData(page)) {
            if (received.dwData == 54)
                return true;
        }
        return false;
    })) << "the pages heard that the history is on";

    // Empties the list so that the count of one below covers the second call alone.
    kplatform::control::clearPostedMessages();
    EXPECT_EQ(accept(0, 0, u"zolq.exe /tr=2", 0, 0), 100);
    const auto posted = kplatform::control::postedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, listener);
    EXPECT_EQ(posted[0].message, 6u);
    // The wParam carries the number given after /tr= in the second call.
    EXPECT_EQ(posted[0].wParam, 2u);
    // The search resumes behind the listener, so a null result means that the second call made no
    // second window of that class.
    EXPECT_EQ(FindWindowExW(nullptr, listener, u"FabroClipboardWnd", nullptr), nullptr);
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
    // Waiting for the first message makes sure the module has really been at work before it is
    // unloaded; unloading an idle module would prove little.
    ASSERT_TRUE(waitUntil([&] { return !suite.receivedCopyData(page).empty(); }));
    ASSERT_NE(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"ThreadRunnerWindow_fabroclipboard"), nullptr)
        << "the module's message runner is up";

    unload();
    EXPECT_FALSE(isLoaded()) << "nothing pins the module";
    EXPECT_EQ(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"ThreadRunnerWindow_fabroclipboard"), nullptr);
    WNDCLASSEXW info{};
    // A window class left registered would keep a pointer to a window procedure in code that is no
    // longer mapped.
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleA(nullptr), u"FabroClipboardWnd", &info));
    // What the application goes on doing must not reach the module's code.
    testsupport::processEventsFor(300);

    // Loaded again, it starts afresh.
    accept = load();
    ASSERT_NE(accept, nullptr);
    // Messages from the first load would otherwise satisfy the wait below at once, and the second
    // load would go unproved.
    suite.clearReceivedCopyData();
    EXPECT_EQ(accept(0, 0, u"zolq.exe /tr=0", 0, 0), 100);
    EXPECT_NE(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !suite.receivedCopyData(page).empty(); }));
    unload();
    EXPECT_FALSE(isLoaded());
}

} // namespace
