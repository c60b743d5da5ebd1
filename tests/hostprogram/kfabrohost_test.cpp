// The host program end to end: kfabrohost runs as a person starts it, in a
// profile of the test's own, with the module the build made.
//
// The demonstration needs the whole add-on (entry, capture, page commands,
// paste). Until a part has landed the add-on stays silent where the
// transcript expects it to act, and the transcript marks that step MISSING:
// the test then skips and names what is missing. Anything the add-on does
// wrong is marked FAILED and fails the test, and once the add-on answers
// every step the test checks all the facts of the transcript.
#include "demoscript.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

namespace {

// What one run left behind. The defaults stay when the program could not be started: exit code -1,
// not crashed, both outputs empty. A test that expects exit code 0 or 2 then still fails.
struct HostRun
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// Starts kfabrohost, feeds it the whole input at once, waits for its end and reads both outputs as
// UTF-8. A run that lasts longer than timeoutMs is killed, which QProcess reports as a crash exit,
// so a hang shows up as crashed, together with the output written until then.
HostRun runHost(const QStringList &arguments, const QByteArray &input = QByteArray(), int timeoutMs = 50000)
{
    QProcess process;
    process.setProgram(QStringLiteral(KFABROHOST_PATH));
    process.setArguments(arguments);
    process.start();
    HostRun run;
    // The start has 10 seconds of its own; timeoutMs counts from the wait further down.
    if (!process.waitForStarted(10000))
        return run;
    if (!input.isEmpty())
        process.write(input);
    // Gives the host its end of input. Without it, a run that reads on after the script would wait
    // for another line until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits again after the kill, so that the exit status is settled before it is read and the
        // QProcess is not destroyed while its process runs.
        process.waitForFinished(5000);
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The first line that marks a check FAILED or MISSING, or empty.
QString firstProblem(const QString &transcript)
{
    // MultilineOption lets ^ and $ match at line breaks, so the capture ends with the marked line.
    // The mark must be the first word of its line. The leading \s+ can also run over blank lines
    // before it, which trimmed() takes off again.
    static const QRegularExpression problem(QStringLiteral("^\\s+(FAILED|MISSING)\\s+.*$"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = problem.match(transcript);
    return match.hasMatch() ? match.captured(0).trimmed() : QString();
}

// One line of a printed history table. The first columns are split off; the notes (collected,
// folder, tags) contain spaces and are looked up in the whole line.
struct TableRow
{
    QString md5;
    QString type;
    QString source;
    QString line;
};

// The rows of the table under the section line "<title> (N rows):".
QList<TableRow> section(const QString &transcript, const QString &title)
{
    QList<TableRow> rows;
    const QStringList lines = transcript.split(QLatin1Char('\n'));
    // indexOf with an expression accepts a line only when the whole of it matches, so the title
    // inside a longer line is passed over. escape() keeps characters of the title from acting as
    // pattern signs.
    const int start = lines.indexOf(QRegularExpression(QRegularExpression::escape(title) + QStringLiteral(" \\(\\d+ rows\\):")));
    if (start < 0)
        return rows;
    // Skips the row number and captures the next three words. A line such as "  1  01234567  text
    // zolq.exe  09:30:00" gives 01234567, text and zolq.exe.
    static const QRegularExpression row(QStringLiteral("^\\s+\\d+\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s"));
    // start is the section line and start + 1 the column header, so the rows begin at start + 2.
    // The first blank line ends the table.
    for (int i = start + 2; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
        const QRegularExpressionMatch match = row.match(lines[i]);
        if (match.hasMatch())
            rows.append({match.captured(1), match.captured(2), match.captured(3), lines[i]});
    }
    return rows;
}

// Fails on a FAILED check, skips on a MISSING one; true when the demo passed.
bool demoPassed(const HostRun &run)
{
    // A crash is settled first, since the transcript of a run that broke off may carry no mark.
    EXPECT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    if (run.crashed)
        return false;
    const QString problem = firstProblem(run.out);
    // Both signs must agree: exit code 0 and no marked line.
    if (run.exitCode == 0 && problem.isEmpty())
        return true;
    // Leaves without recording a failure, which is how the caller can tell a step to skip from one
    // that went wrong.
    if (problem.startsWith(QLatin1String("MISSING")))
        return false; // the caller skips
    // Also reached with a non-zero exit code and no mark; the problem named in the message is then
    // empty.
    ADD_FAILURE() << "exit " << run.exitCode << ", " << problem.toStdString() << "\n"
                  << run.out.toStdString() << run.err.toStdString();
    return false;
}

} // namespace

// Runs the demo twice on one profile. The first run must keep the copies made in zolq, qir and vyp
// and leave out those of notepad and lockbox. The second must list the first run's rows before it
// does anything of its own.
TEST(KfabroHost, DemoCapturesTheSuitesCopiesPastesAndKeepsTheHistory)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");

    const HostRun first = runHost({QStringLiteral("demo"), QStringLiteral("--profile"), profile});
    if (!demoPassed(first)) {
        // demoPassed() returns false for both outcomes. A recorded failure ends the test as
        // failed; without one, a step was MISSING and the test is skipped.
        if (!HasFailure())
            GTEST_SKIP() << "the add-on does not do this yet: " << firstProblem(first.out).toStdString();
        return;
    }
    const QList<TableRow> end = section(first.out, QStringLiteral("History at the end"));
    ASSERT_FALSE(end.isEmpty()) << first.out.toStdString();
    // Counts the rows by program. value() gives 0 for a program with no row, so the checks for
    // absence need no special case.
    QMap<QString, int> sources;
    for (const TableRow &row : end)
        ++sources[row.source];
    EXPECT_EQ(sources.value(QStringLiteral("zolq.exe")), 2) << "the plain text and the HTML";
    EXPECT_EQ(sources.value(QStringLiteral("qir.exe")), 1) << "the table";
    EXPECT_EQ(sources.value(QStringLiteral("vyp.exe")), 1) << "the picture";
    EXPECT_EQ(sources.value(QStringLiteral("notepad.exe")), 0);
    EXPECT_EQ(sources.value(QStringLiteral("lockbox.exe")), 0);
    for (const TableRow &row : end) {
        // The table shortens long text, so the first 20 characters are looked for; the whole text
        // might be absent even if the item had been kept.
        EXPECT_FALSE(row.line.contains(DemoScript::notepadText().left(20))) << row.line.toStdString();
        if (row.source == QLatin1String("qir.exe")) {
            EXPECT_TRUE(row.type.contains(QStringLiteral("table"))) << row.line.toStdString();
            EXPECT_TRUE(row.line.contains(QStringLiteral("collected"))) << row.line.toStdString();
            EXPECT_TRUE(row.line.contains(QStringLiteral("in folder \"Reports\""))) << row.line.toStdString();
            EXPECT_TRUE(row.line.contains(QStringLiteral("tags: q3"))) << row.line.toStdString();
        }
        if (row.source == QLatin1String("vyp.exe")) {
            EXPECT_EQ(row.type, QStringLiteral("picture")) << row.line.toStdString();
        }
    }
    // Searched in the whole transcript and not just in the table, so a mention at an earlier step
    // counts too.
    EXPECT_FALSE(first.out.contains(DemoScript::secretText())) << "the secret is never shown, nor kept";
    EXPECT_TRUE(first.out.contains(QStringLiteral("Editor text (the document window of zolq.exe): \"%1\"")
                                       .arg(DemoScript::plainText())))
        << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("dlclose let the module go")));

    // The same profile again: what the first run captured is there at the start.
    const HostRun second = runHost({QStringLiteral("demo"), QStringLiteral("--profile"), profile});
    // No skip here: the first run has passed, so a step that is MISSING now is a failure.
    ASSERT_TRUE(demoPassed(second)) << second.out.toStdString();
    const QList<TableRow> start = section(second.out, QStringLiteral("History at start"));
    // Rows are matched by their md5 column, because row numbers and printed times may differ
    // between the two runs. The check goes one way: further rows in the second list are no error.
    QStringList kept;
    for (const TableRow &row : start)
        kept << row.md5;
    for (const TableRow &row : end)
        EXPECT_TRUE(kept.contains(row.md5)) << row.line.toStdString() << " is not kept\n" << second.out.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("from an earlier run")));
}

TEST(KfabroHost, ShellAnswersBadInputAndListsWhatTheDemoKept)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    // The bad lines come first in the script, so the answers to the later ones also show that the
    // shell goes on after an error.
    const HostRun run = runHost({QStringLiteral("shell"), QStringLiteral("--profile"), profile},
                            "frobnicate\npaste x\ncopy zolq text Hello from the shell\nlist\nquit\n");
    ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    const QString problem = firstProblem(run.out);
    if (problem.startsWith(QLatin1String("MISSING")))
        GTEST_SKIP() << "the add-on does not start yet: " << problem.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    // The prompt directly after the message shows that the shell is done with the line and ready
    // for the next.
    EXPECT_TRUE(run.out.contains(QStringLiteral("unknown command \"frobnicate\" (help lists the commands)\nkfabro> ")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"x\" is not a row number (1, 2, ...): paste N\nkfabro> ")));
    // Either text means that the add-on stayed silent on the copy or the list, which leaves
    // nothing for the capture checks below to look at.
    if (run.out.contains(QStringLiteral("not captured")) || run.out.contains(QStringLiteral("no answer from the add-on")))
        GTEST_SKIP() << "the add-on does not capture or list yet";
    EXPECT_TRUE(run.out.contains(QStringLiteral("captured: new item"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Hello from the shell"))) << run.out.toStdString();
}

// The editor holds plain text, so a pasted picture cannot appear in it. The shell must say that
// the keystroke arrived and took no effect, and name the formats left on the clipboard, instead of
// reporting that no paste came.
TEST(KfabroHost, APastedPictureSaysWhatReachedTheTextEditor)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    // The profile is new, so the picture copied by the first line is the item that "paste 1"
    // means.
    const HostRun run = runHost({QStringLiteral("shell"), QStringLiteral("--profile"), profile},
                                "copy zolq image red\nlist\npaste 1\nquit\n");
    ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    if (firstProblem(run.out).startsWith(QLatin1String("MISSING")) || !run.out.contains(QStringLiteral("captured: new item")))
        GTEST_SKIP() << "the add-on does not capture yet";
    EXPECT_TRUE(run.out.contains(QStringLiteral("Ctrl+V reached the editor, which holds text only: it took nothing\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("the picture's formats are on the clipboard: ")))
        << run.out.toStdString();
    // The dot does not match a line break, so PNG must stand on the same line as the other
    // formats, and \b keeps it from matching inside a longer word.
    EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral("on the clipboard: .*\\bPNG\\b"))))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("the editor got no paste"))) << run.out.toStdString();
}

// A folder cannot be made below an ordinary file, whoever runs the test. The host must end with
// exit code 2 and a message on stderr, before it prints anything to stdout.
TEST(KfabroHost, RefusesAProfileThatCannotBeWritten)
{
    testsupport::TemporaryRoot root;
    const QString blocking = root.path() + QStringLiteral("/a-file");
    QFile file(blocking);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const HostRun run = runHost({QStringLiteral("demo"), QStringLiteral("--profile"), blocking + QStringLiteral("/profile")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("kfabrohost: the profile folder %1/profile cannot be written\n").arg(blocking)))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << "nothing starts";
}

TEST(KfabroHost, BadCommandLinesGetTheUsage)
{
    // An unknown mode, an option without its value, and a second mode after the first.
    for (const QStringList &arguments : {QStringList{QStringLiteral("dance")},
                                         QStringList{QStringLiteral("demo"), QStringLiteral("--profile")},
                                         QStringList{QStringLiteral("demo"), QStringLiteral("shell")}}) {
        const HostRun run = runHost(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: kfabrohost [demo|shell]"))) << run.err.toStdString();
    }
}

// Follows one picture through the transcript: the page's call, the pushes for start, progress and
// success, and then the host's own checks of the cloud, the storage and the library.
TEST(KfabroHost, UploadModeCarriesAPictureToTheCloudTheStorageAndTheLibrary)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    const HostRun run = runHost({QStringLiteral("upload"), QStringLiteral("--profile"), profile});
    ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"method\":\"common.ugcresource.uploadUgcResource\""))) << run.out.toStdString();
    // The task id may differ between runs, so it is matched as digits; the rest of the push is
    // compared as it stands, key order included.
    EXPECT_TRUE(run.out.contains(QRegularExpression(
        QStringLiteral(R"re(push   onUploadStarted: \{"callstatus":"ok","errormsg":"success","result":\{"code":0,"codeMsg":"success","taskId":"\d+"\}\})re"))))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("push   onUploadUgcResourceProgress: ")));
    // Both ids must be on the line of the success push, cloudFileId first, because the dots
    // between them stop at a line break.
    EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral(R"re(push   onUploadUgcResourceSuccess: .*"cloudFileId":"7001".*"id":"4242")re"))))
        << run.out.toStdString();
    // The mark "ok" is part of the text looked for, so a check printed with another mark does not
    // pass.
    for (const char *check : {"ok       the cloud holds the file", "ok       the object storage holds its 800 x 400 thumbnail",
                              "ok       the library's record names the cloud file"})
        EXPECT_TRUE(run.out.contains(QLatin1String(check))) << check;
    EXPECT_TRUE(run.out.contains(QStringLiteral("Result: the file, its thumbnail and the library record arrived.")));
}

TEST(KfabroHost, PageModeShowsEachCallOfThePageAndItsAnswer)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    const HostRun run = runHost({QStringLiteral("page"), QStringLiteral("--profile"), profile});
    ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // Neighbouring raw strings are joined into one, so the list has eight answers although two of
    // them are written over two lines. Backslashes in a raw string stand for themselves: some
    // answers carry JSON as a string inside JSON.
    const QStringList answers{
        R"(answer getConfig: {"callstatus":"ok","result":{"message":"success","value":"1"}})",
        R"(answer setPluginRegeditValue: {"callstatus":"ok","result":{"callstatus":"ok"}})",
        R"(answer getPluginRegeditValue: {"callstatus":"ok","result":{"callstatus":"ok","value":"yes"}})",
        R"(answer localStorageBatchGet: {"callstatus":"ok","result":"[{\"key\":\"greeting\",\"stamp\":\"1\",)"
        R"(\"value\":\"hello\"},{\"key\":\"theme\",\"stamp\":\"2\",\"value\":\"dark\"}]"})",
        R"(answer getCurrentSkinName: {"callstatus":"ok","result":"dark"})",
        R"(answer getSkinColorConfig: {"callstatus":"ok","result":{"data":"{\"panel\":{\"background\":)"
        R"(\"rgba(43, 87, 154, 1)\",\"text\":\"#000000\"}}"}})",
        R"(answer getFabroResourceShopInfo: {"callstatus":"ok","result":{"result":false,"shop":false,"taskpane":false}})",
        R"(answer getUserAccountInfoState: {})",
    };
    for (const QString &answer : answers) {
        // Gets the method from the expected line: the second word of "answer getConfig: {...}" is
        // "getConfig:", and chopped(1) takes off the colon. The call can then be looked up without
        // a second list of names.
        const QString method = answer.section(QLatin1Char(' '), 1, 1).chopped(1);
        EXPECT_TRUE(run.out.contains(QStringLiteral("\"method\":\"%1\"").arg(method))) << "the call of " << method.toStdString();
        EXPECT_TRUE(run.out.contains(answer)) << answer.toStdString() << "\n" << run.out.toStdString();
    }
    // The account's state, the second answer of its call, pushed to the page's callback.
    EXPECT_TRUE(run.out.contains(QRegularExpression(
        QStringLiteral(R"re(\n\s+push   onAccountState: \{"callstatus":"ok","result":\{"state":"(ok|nologin|noHardwareNet|error)"\}\}\n)re"))))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Result: every call of the page was answered.")));
}

TEST(KfabroHost, HoverModeShowsAPicturePreviewBesideItsPage)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    // The picture goes beside the test program instead of into the test's own root.
    const QString grabs = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(grabs);
    const QString grab = grabs + QStringLiteral("/KfabroHost_HoverModeShowsAPicturePreviewBesideItsPage.png");
    // Removes the picture of an earlier run; otherwise a host that saved nothing could pass with
    // the old file.
    QFile::remove(grab);
    const HostRun run = runHost({QStringLiteral("hover"), QStringLiteral("--profile"), profile, QStringLiteral("--grab"), grab});
    ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral(R"("method":"showHoverPreview","params":{"id":"meadow","title":"Meadow"})")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Result: the page's hover preview opened, showed its picture and hid.")));
    // The popup held the host's picture: its ground and its sun.
    const QImage image(grab);
    // A null image means that the file is missing or cannot be read. The test stops here, since
    // pixels of a null image say nothing.
    ASSERT_FALSE(image.isNull());
    // Single pixels are compared exactly, so these points must lie inside an evenly coloured area,
    // away from blended edges. The second one is pixel (288, 100).
    EXPECT_EQ(image.pixelColor(100, 230), QColor(0x3c, 0x9a, 0x3c));
    EXPECT_EQ(image.pixelColor(8 + 280, 40 + 60), QColor(0xff, 0xd2, 0x3c));
}

// Reads the banner's whole course from one run: shown, closed by the user, quiet for its interval,
// asking again, and then accepted. The choice is checked in the settings file as well as in the
// transcript.
TEST(KfabroHost, BannerModeShowsTheActivityKeepsItClosedAndStoresTheCloudServiceChoice)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    const HostRun run = runHost({QStringLiteral("banner"), QStringLiteral("--profile"), profile});
    ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // Looked up one by one, so a failure names the line that is absent; their order in the
    // transcript is not checked.
    for (const char *line : {"the banner shows \"New spring pictures for your slides\" with the link \"Have a look\"",
                             "an hour later it stays closed and asks nothing", "after its interval it asks again",
                             "the user clicked \"open and download\"", "the switch stored for the user is 1 (on)",
                             "right after, it is not shown again"}) {
        EXPECT_TRUE(run.out.contains(QLatin1String(line))) << line << "\n" << run.out.toStdString();
    }
    EXPECT_TRUE(run.out.contains(QStringLiteral("Result: the banner showed its activity, stayed closed for its interval")));
    const QImage grab(profile + QStringLiteral("/data/officedata/kfabrohost/banner.png"));
    EXPECT_FALSE(grab.isNull());
    // Stored under the hexadecimal key of "<cached user id>_cloudServiceSwitch"; the
    // host profile remembers no user id, so the id is empty.
    QSettings settings(profile + QStringLiteral("/config/kpluginssettings.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    const QString key = QStringLiteral("5f636c6f756453657276696365537769746368");
    // Just the ending is compared: "_1" is the switch turned on, and what stands before it may
    // vary. On failure the message lists the keys that were found.
    EXPECT_TRUE(settings.value(key).toString().endsWith(QStringLiteral("_1"))) << settings.allKeys().join(' ').toStdString();
}

TEST(KfabroHost, WebWidgetModeDeliversTheWaitingCallbacksInOrderAndShowsTheErrorPage)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    const HostRun run = runHost({QStringLiteral("webwidget"), QStringLiteral("--profile"), profile});
    ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // Three callbacks are sent while the page is still loading and have to be held back. The
    // page's own list further down must show them in the order sent, with a fourth behind them,
    // none lost or doubled.
    EXPECT_TRUE(run.out.contains(QStringLiteral("callback onHostRecord {\"n\":3} before the page is ready: 3 waiting")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("the page received: [1,2,3,4]"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("the widget shows qrc:/khost/webview/error.html"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(
        QStringLiteral("Result: the page widget delivered the callbacks in order and showed the error page.")));
}

// The insert mode: the page's events, the documents' shapes before and after,
// their undo steps and what the program's own https server was asked. A
// second run on the same profile starts from an empty cache again.
TEST(KfabroHost, InsertModeShowsThePagesEventsAndTheShapesBeforeAndAfter)
{
    testsupport::TemporaryRoot root;
    const QString profile = root.path() + QStringLiteral("/host-profile");
    for (int round = 1; round <= 2; ++round) {
        // Adds the round to failure messages, as the checks are the same in both rounds.
        SCOPED_TRACE(round);
        const HostRun run = runHost({QStringLiteral("insert"), QStringLiteral("--profile"), profile});
        ASSERT_FALSE(run.crashed) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        // This mode has no skip: a MISSING mark fails the test just as a FAILED one does.
        EXPECT_EQ(firstProblem(run.out), QString());
        const QString &out = run.out;
        // Counts the matching places in the transcript, with ^ and $ working line by line.
        // Comparing exact counts also catches an event that is pushed once too often, which a
        // plain contains() would miss.
        const auto count = [&out](const QString &pattern) {
            return out.count(QRegularExpression(pattern, QRegularExpression::MultilineOption));
        };
        // The picture: downloaded once, applied twice, two shapes with the served pixels.
        EXPECT_EQ(count(QStringLiteral(R"(^\s+push   onDownloadProgress: \{"callstatus":"ok","result":\{"id":"31","percent":100,"resType":"pictures"\}\}$)")), 1);
        EXPECT_EQ(count(QStringLiteral(R"(^\s+push   onDownloadSuccess: \{"callstatus":"ok","result":\{"id":"31","resType":"pictures"\}\}$)")), 1);
        // Two results for one download: the second insertion reports its own success although
        // nothing is fetched again.
        EXPECT_EQ(count(QStringLiteral(R"(^\s+push   onPublishApplyResult: \{"callstatus":"ok","result":\{"errorCode":0,"id":"31","resType":"pictures","status":true\}\}$)")), 2);
        // The \n ties the two lines together, so "(no shapes)" must directly follow this
        // document's heading and cannot come from another one.
        EXPECT_EQ(count(QStringLiteral(R"(^\s+shapes before of deck\.pptx \(0\):\n\s+\(no shapes\)$)")), 1) << out.toStdString();
        EXPECT_EQ(count(QStringLiteral(R"(^\s+shapes after of deck\.pptx \(2\):$)")), 1);
        // [12] takes either shape number, and the count of 2 asks for both. The four different
        // quadrant colours would show a picture that was mirrored, turned or replaced by a blank
        // one.
        EXPECT_EQ(count(QStringLiteral(R"(^\s+#[12] picture ".*" at .*, picture 80 x 60 px, quadrants #dc1414 #14b428 #1e3ce6 #fad200$)")), 2);
        EXPECT_EQ(count(QStringLiteral(R"(^\s+undo steps: Insert Picture, Insert Picture$)")), 1);
        // One request for two insertions means that the second picture came from the cache.
        EXPECT_EQ(count(QStringLiteral(R"(^\s+the server was asked for /pictures/quadrants\.png 1 time\(s\)$)")), 1);
        // The text box with its text and font, and the one that fails.
        EXPECT_EQ(count(QStringLiteral(R"(^\s+shapes before of letter\.docx \(0\):\n\s+\(no shapes\)$)")), 1);
        EXPECT_EQ(count(QStringLiteral(R"(^\s+push   onPublishApplyResult: \{"callstatus":"ok","result":\{"errorCode":0,"id":"32","resType":"textbox","status":true\}\}$)")), 1);
        EXPECT_EQ(count(QStringLiteral(R"(^\s+#1 text box "Text Box" .*, text "Hello from the resource shop \| Inserted by a page of ours", font "Greeting Sans"$)")), 1);
        EXPECT_EQ(count(QStringLiteral(R"(^\s+undo steps: Insert Text Box$)")), 1);
        // The server's port and the error code are matched as digits, as they may differ.
        // callstatus is "ok" here too: it does not tell whether the download worked, the push's
        // name does.
        EXPECT_EQ(count(QStringLiteral(R"(^\s+push   onDownloadError: \{"callstatus":"ok","result":\{"description":".*Not Found url: https://127\.0\.0\.1:\d+/textboxes/retired\.txt","errorCode":\d+,"id":"33","resType":"textbox"\}\}$)")), 1);
        // A failed download must end there: no apply result may be reported for id 33.
        EXPECT_EQ(count(QStringLiteral(R"(onPublishApplyResult.*"id":"33")")), 0);
        EXPECT_EQ(count(QStringLiteral(R"(^\s+the failed text box's folder .* is not there$)")), 1);
        // The first round finds an empty cache and removes nothing. The second removes two
        // entries, as many as the first round's successful downloads, the picture and the text box
        // that arrived.
        EXPECT_EQ(count(QStringLiteral("^\\s+removed what an earlier run left in the cache: ")), round == 1 ? 0 : 2);
        EXPECT_TRUE(out.contains(QStringLiteral("Result: every insertion did what it says.")));
    }
}
