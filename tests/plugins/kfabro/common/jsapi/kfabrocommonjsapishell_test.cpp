// The page methods that reach the desktop and the host: what they open, run
// and write, and everything they refuse.
#include "jsapitestsupport.h"

#include "testcrypto.h"

#include <kfabroresourcepaths.h>
#include <kxapphelpers.h>

#include <kaesencrypt.h>
#include <krsaencrypt.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxloggerlite.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>

namespace control = khost::control;

namespace {

// The fixture gives the page methods a known starting state: empty recorders, the platform
// available and "zolq" as the running application. The tests compare whole replies through call()
// and the value under "result" through result(), then look at the recorders, since several methods
// give a page the same answer whether they acted or refused.
class ShellMethodsTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        JsApiTest::SetUp();
        control::clearOpenedUrls();
        control::clearTavroRequests();
        // The host's state outlives a single test. The navigation test ends with the platform
        // switched off, and this line switches it on again for the next one.
        control::setTavroPlatformAvailable(true);
        control::clearVmoCommands();
        // VMO commands are looked up by the running application's name, so the command test
        // depends on this value.
        control::setAppName(QStringLiteral("zolq"));
    }
    void TearDown() override
    {
        // The command test registers a window that is a local variable of its body and is
        // destroyed before TearDown() runs. Resetting the pointer keeps the host from holding an
        // address that no longer exists.
        control::setCurrentMainWindow(nullptr);
        control::clearVmoCommands();
        JsApiTest::TearDown();
    }

    // Creates the parent folders, replaces what the file held and returns the path, so that a call
    // can initialise a constant. The bytes are on disk on return because the local QFile closes as
    // it goes out of scope. A failed open is reported with EXPECT, as ASSERT can't be used in a
    // function that returns a value.
    static QString writeFile(const QString &path, const QByteArray &bytes = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

// The reply is an empty object for accepted and refused addresses alike, so the two recorders are
// what tells them apart. Each row checks both of them, which also catches an address that goes to
// the right place and to the other one as well.
TEST_F(ShellMethodsTest, NavigateOpensOnlyWebAddresses)
{
    // No row fills both address columns; a row with both empty is a refusal. "https:relative" has
    // the right scheme but no host, so a check of the scheme alone would let it through.
    const struct
    {
        const char *name;
        QVariantMap args;
        const char *opened;   // by the desktop's URL handler, or empty
        const char *inAppUrl; // by the in-app browser, or empty
    } cases[] = {
        {"an https address",
         {{QStringLiteral("url"), QStringLiteral("https://example.com/a?b=1")}},
         "https://example.com/a?b=1",
         ""},
        {"an http address",
         {{QStringLiteral("url"), QStringLiteral("http://example.com/")}},
         "http://example.com/",
         ""},
        {"the in-app browser",
         {{QStringLiteral("url"), QStringLiteral("https://example.com/")},
          {QStringLiteral("tavrobrowser"), true}},
         "",
         "https://example.com/"},
        {"tavrobrowser false",
         {{QStringLiteral("url"), QStringLiteral("https://example.com/")},
          {QStringLiteral("tavrobrowser"), false}},
         "https://example.com/",
         ""},
        {"a local file", {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}}, "", ""},
        {"a program name", {{QStringLiteral("url"), QStringLiteral("xterm")}}, "", ""},
        {"a program path", {{QStringLiteral("url"), QStringLiteral("/usr/bin/xterm")}}, "", ""},
        {"a script", {{QStringLiteral("url"), QStringLiteral("javascript:alert(1)")}}, "", ""},
        {"another scheme", {{QStringLiteral("url"), QStringLiteral("smb://host/share")}}, "", ""},
        {"a scheme without host", {{QStringLiteral("url"), QStringLiteral("https:relative")}}, "", ""},
        {"no address", {{QStringLiteral("tavrobrowser"), true}}, "", ""},
    };
    for (const auto &entry : cases) {
        control::clearOpenedUrls();
        control::clearTavroRequests();
        EXPECT_EQ(call(QStringLiteral("navigateOnNewWindow"), entry.args), QJsonObject()) << entry.name;
        const QStringList opened = control::openedUrls();
        // Comparing the whole list requires exactly one opened address, with its text unchanged
        // down to the query.
        if (*entry.opened)
            EXPECT_EQ(opened, QStringList{QLatin1String(entry.opened)}) << entry.name;
        else
            EXPECT_TRUE(opened.isEmpty()) << entry.name;
        const auto requests = control::tavroRequests();
        if (*entry.inAppUrl) {
            // first() must not be called on an empty list, so a wrong count ends the test here.
            ASSERT_EQ(requests.size(), 1) << entry.name;
            EXPECT_EQ(requests.first().operation, QStringLiteral("OpenTavroBrowser"));
            EXPECT_EQ(requests.first().arguments, QStringList{QLatin1String(entry.inAppUrl)});
        } else {
            EXPECT_TRUE(requests.isEmpty()) << entry.name;
        }
    }
    // Without the platform the desktop's handler takes it.
    control::clearOpenedUrls();
    // The arguments are those of the "in-app browser" row, which left the desktop's list empty.
    // The availability of the platform is the one difference.
    control::setTavroPlatformAvailable(false);
    call(QStringLiteral("navigateOnNewWindow"),
         {{QStringLiteral("url"), QStringLiteral("https://example.com/")},
          {QStringLiteral("tavrobrowser"), true}});
    EXPECT_EQ(control::openedUrls(), QStringList{QStringLiteral("https://example.com/")});
}

// A file opens when it really lies in one of the module's folders and is not something that runs.
// The test places files on both sides of that rule, and for most refusals the file exists, so that
// "nothing there" can't be the hidden reason.
TEST_F(ShellMethodsTest, OpenLocalPathOpensFoldersAndTheModulesFilesOnly)
{
    const QString templates = getTemplatesDir();
    const QString picture = writeFile(templates + QStringLiteral("/fabroresourceshop/pic/a.png"));
    const QString moduleFile = writeFile(getModuleDataPath() + QStringLiteral("/note.txt"));
    const QString outside = writeFile(QDir::tempPath() + QStringLiteral("/outside/secret.txt"));
    const QString program = writeFile(templates + QStringLiteral("/tool.sh"), "#!/bin/sh\n");
    // The script lies in a folder whose files may be opened, so the execute permission is what
    // sets it apart from the picture.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // This file has no execute permission, yet opening a desktop entry can start the program on
    // its Exec line. It therefore needs a refusal of its own.
    const QString entry =
        writeFile(templates + QStringLiteral("/run.desktop"), "[Desktop Entry]\nExec=xterm\n");
    const QString link = templates + QStringLiteral("/link.txt");
    // The link's own path is inside the templates folder and its target is outside, so the row
    // passes only if the target decides. Without the link the row would be refused as a missing
    // file and prove nothing, hence the ASSERT.
    ASSERT_TRUE(QFile::link(outside, link));

    // The backslash row turns a path such as /a/b.png into \a\b.png and must still open the same
    // picture. The replace() is needed because toNativeSeparators() leaves slashes alone where
    // they are the native separator.
    const struct
    {
        const char *name;
        QString path;
        bool open;
    } cases[] = {
        {"a folder", QDir::tempPath(), true},
        {"a resource file", picture, true},
        {"a resource file with backslashes",
         QDir::toNativeSeparators(picture).replace(QLatin1Char('/'), QLatin1Char('\\')), true},
        {"a file of the module's data", moduleFile, true},
        {"a file elsewhere", outside, false},
        {"an executable file", program, false},
        {"a desktop entry", entry, false},
        {"a link out of the folder", link, false},
        {"a path that leaves the folder", templates + QStringLiteral("/../../outside/secret.txt"), false},
        {"nothing there", templates + QStringLiteral("/missing.png"), false},
        {"no path", QString(), false},
    };
    for (const auto &row : cases) {
        control::clearOpenedUrls();
        const QJsonValue answer =
            result(QStringLiteral("openLocalPath"), {{QStringLiteral("path"), row.path}});
        EXPECT_EQ(answer.toObject(), (QJsonObject{{QStringLiteral("open"), row.open}})) << row.name;
        // The page's answer and the host's record are checked separately: a refused path must say
        // false and also leave the list empty.
        EXPECT_EQ(control::openedUrls().size(), row.open ? 1 : 0) << row.name;
        if (row.open) {
            // The recorded text has to parse as a file address, not as a bare path or a web
            // address.
            EXPECT_TRUE(QUrl(control::openedUrls().first()).isLocalFile()) << row.name;
        }
    }
}

// The two methods share their reply format but look in different places: triggerCommand in the
// current window's commands, triggerVmoCmd in the table of the running application. The first part
// runs without a window, the table with one, and the end takes away the application's table and
// then the window's action target.
TEST_F(ShellMethodsTest, CommandsRunByTheirIdsWithTheMessagesOfEachMiss)
{
    // Without any main window nothing is written.
    EXPECT_EQ(call(QStringLiteral("triggerCommand"), {{QStringLiteral("commandid"), QStringLiteral("Any")}}),
              QJsonObject());
    EXPECT_EQ(call(QStringLiteral("triggerVmoCmd"), {{QStringLiteral("vmocmdid"), QStringLiteral("Any")}}),
              QJsonObject());

    KxMainWindow window;
    control::setCurrentMainWindow(&window);
    // The pointer is kept so that the number of runs can be read after the table.
    auto *command = new KCommand(QStringLiteral("Group"));
    window.commands()->addCommand(command);
    // The values 101 and 7 come back below as the cmdId and groupId of the executed command, which
    // ties the execution to this entry.
    control::addVmoCommand(1, QStringLiteral("Bold"), 101, 7);

    const struct
    {
        const char *method;
        const char *key;
        const char *id;
        const char *message; // empty: it ran
    } cases[] = {
        {"triggerCommand", "commandid", "Group", ""},
        {"triggerCommand", "commandid", "", "commandid is empty"},
        {"triggerCommand", "commandid", "Missing", "can not find command"},
        {"triggerVmoCmd", "vmocmdid", "Bold", ""},
        {"triggerVmoCmd", "vmocmdid", "", "commandid is empty"},
        {"triggerVmoCmd", "vmocmdid", "Missing", "can not find vmocmd"},
    };
    for (const auto &row : cases) {
        // "callstatus" is "ok" for a miss as well. A page learns of a miss from "msg", and that
        // key is absent when the command ran.
        QJsonObject expected{{QStringLiteral("callstatus"), QStringLiteral("ok")}};
        if (*row.message)
            expected.insert(QStringLiteral("msg"), QLatin1String(row.message));
        EXPECT_EQ(
            result(QLatin1String(row.method), {{QLatin1String(row.key), QLatin1String(row.id)}}).toObject(),
            expected)
            << row.method << " " << row.id;
    }
    // Three rows went to each method and one of them named an existing command. A count of one
    // therefore also shows that the empty and the unknown id ran nothing.
    EXPECT_EQ(command->runCount(), 1);
    ASSERT_EQ(control::executedVmoCommands().size(), 1);
    EXPECT_EQ(control::executedVmoCommands().first().cmdId, 101);
    EXPECT_EQ(control::executedVmoCommands().first().groupId, 7);
    EXPECT_EQ(control::executedVmoCommands().first().window, &window);

    // The table is the running application's; a window without target says so.
    control::setAppName(QStringLiteral("qir"));
    EXPECT_EQ(result(QStringLiteral("triggerVmoCmd"), {{QStringLiteral("vmocmdid"), QStringLiteral("Bold")}})
                  .toObject(),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("msg"), QStringLiteral("can not find vmocmd")}}));
    // The name has to be set back first. Under "qir" the lookup would already fail with "can not
    // find vmocmd", and the missing target would not be reached.
    control::setAppName(QStringLiteral("zolq"));
    control::setActionTargetAvailable(&window, false);
    EXPECT_EQ(result(QStringLiteral("triggerVmoCmd"), {{QStringLiteral("vmocmdid"), QStringLiteral("Bold")}})
                  .toObject(),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("msg"), QStringLiteral("no action Target")}}));
    // The one execution is still that of the "Bold" row; neither of the last two calls added
    // another.
    EXPECT_EQ(control::executedVmoCommands().size(), 1);
}

// Control characters are dropped, an overlong text is cut at a character boundary, and a call
// without text writes nothing. The messages are read together at the end, so their order in the
// list is the order of the calls.
TEST_F(ShellMethodsTest, TheLogGetsOneCleanLineOfAtMostFourKiB)
{
    control::clearLoggedMessages();
    // "\r\n" and the control character vanish without a space in their place, which gives
    // "lineforged end". In the literal, the space after \x01 also ends the escape; without it the
    // "e" of "end" would be read as another hex digit.
    EXPECT_EQ(call(QStringLiteral("writeLogInfo"),
                   {{QStringLiteral("text"), QStringLiteral("line\r\nforged\x01 end")},
                    {QStringLiteral("level"), QStringLiteral("error")}}),
              QJsonObject());
    // Each of these characters takes three bytes in UTF-8, so the text is 15000 bytes long. 4096 /
    // 3 is 1365 characters or 4095 bytes, and one more would make 4098.
    call(QStringLiteral("writeLogInfo"), {{QStringLiteral("text"), QString(5000, QChar(0x4e2d))},
                                          {QStringLiteral("level"), QStringLiteral("Error")}});
    call(QStringLiteral("writeLogInfo"), {{QStringLiteral("level"), QStringLiteral("error")}});
    const auto messages = control::loggedMessages();
    // Three calls give two messages, because the last one had a level but no text.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).level, int(KxLoggerLite::Error));
    EXPECT_EQ(messages.at(0).tag, QStringLiteral("KFabroCommonJsApi"));
    EXPECT_EQ(messages.at(0).text, QStringLiteral("--XX jscall XX-- lineforged end"));
    EXPECT_EQ(messages.at(1).level, int(KxLoggerLite::Info)) << "\"error\" only, exactly";
    // The limit applies to the page's text without the fixed prefix, so the prefix is removed
    // before measuring.
    const QString kept = messages.at(1).text.mid(QStringLiteral("--XX jscall XX-- ").size());
    EXPECT_LE(kept.toUtf8().size(), 4096);
    EXPECT_EQ(kept, QString(4096 / 3, QChar(0x4e2d))) << "whole characters only";
}

// The test plays the service: it holds the private key, recovers the AES key from "sk" and uses
// that to decrypt "en". The error case has to come first, while the settings hold no public key
// yet.
TEST_F(ShellMethodsTest, EncryptionForTheServiceDecryptsWithItsKey)
{
    const testsupport::RsaKeyPair pair = testsupport::generateRsaKeyPair();
    EXPECT_EQ(result(QStringLiteral("rsaAesEncrypt"),
                     {{QStringLiteral("data"), QVariantMap{{QStringLiteral("a"), 1}}}})
                  .toObject(),
              (QJsonObject{{QStringLiteral("encrypted"), QStringLiteral("error")},
                           {QStringLiteral("msg"), QStringLiteral("rsaEncrypt error")}}))
        << "no key configured";
    KPluginsSettings settings;
    settings.setValue(QStringLiteral("kfabrocommon/servicePublicKey"), pair.publicKey);
    // sync() writes the pending value out, so that a reader with a settings object of its own
    // finds the key.
    settings.sync();

    for (const bool urlEncode : {false, true}) {
        // The text mixes character widths on purpose. It has four characters but five UTF-16
        // units, because the emoji needs two, and eleven UTF-8 bytes. A length counted in the
        // wrong unit is noticed in the check of "len".
        const QVariantMap data{{QStringLiteral("text"), QStringLiteral("中文 \U0001F600")},
                               {QStringLiteral("n"), 2}};
        const QJsonObject answer =
            result(QStringLiteral("rsaAesEncrypt"),
                   {{QStringLiteral("data"), data}, {QStringLiteral("urlEncode"), urlEncode}})
                .toObject();
        EXPECT_EQ(answer.value(QStringLiteral("encrypted")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(answer.value(QStringLiteral("kv")).toString(), QStringLiteral("20160113"));
        QString sk = answer.value(QStringLiteral("sk")).toString();
        QString en = answer.value(QStringLiteral("en")).toString();
        if (urlEncode) {
            // These three characters occur in base64 text and have meanings of their own in a
            // query. Percent-encoded, a "+" becomes %2B.
            EXPECT_FALSE(sk.contains(QLatin1Char('+')) || sk.contains(QLatin1Char('/')) ||
                         sk.contains(QLatin1Char('=')));
            // The decryption functions take the plain text form, so the encoding has to be undone
            // first. Without urlEncode the values are used as they came.
            sk = QString::fromUtf8(QByteArray::fromPercentEncoding(sk.toUtf8()));
            en = QString::fromUtf8(QByteArray::fromPercentEncoding(en.toUtf8()));
        }
        QByteArray key;
        // The recovered key feeds the next step, so a failure here has to stop the test.
        ASSERT_TRUE(KRsaEncrypt::rsaDecrypt(pair.privateKey, sk, key));
        EXPECT_EQ(key.size(), 32);
        QByteArray plain;
        ASSERT_TRUE(KAesEncrypt::aesDecryptCBCMode(key, QByteArray(16, '\0'), en, plain));
        // Both sides are compared as JSON objects, so the order of the keys and the spacing of the
        // plain text don't matter.
        EXPECT_EQ(QJsonDocument::fromJson(plain).object(), QJsonObject::fromVariantMap(data));
        EXPECT_EQ(answer.value(QStringLiteral("len")).toString(),
                  QString::number(QString::fromUtf8(plain).size()))
            << "UTF-16 units of the plain text";
    }
    // An empty map is still the text of an empty object.
    EXPECT_EQ(result(QStringLiteral("rsaAesEncrypt"), {{QStringLiteral("urlEncode"), false}})
                  .toObject()
                  .value(QStringLiteral("encrypted"))
                  .toString(),
              QStringLiteral("ok"));
}

// Values that depend on the machine are checked for their type or sign, the rest exactly. The
// second half reads document properties through a function that the test installs, so no real
// document content is needed.
TEST_F(ShellMethodsTest, MachineAndDocumentFacts)
{
    const QJsonObject online = call(QStringLiteral("checkNetworkOnline"));
    EXPECT_EQ(online.keys(), QStringList{QStringLiteral("online")});
    // The page gets a number here, not a boolean.
    EXPECT_TRUE(online.value(QStringLiteral("online")).isDouble());

    EXPECT_TRUE(result(QStringLiteral("isHitABTest")).toObject().value(QStringLiteral("devabtest")).isBool());
    EXPECT_EQ(result(QStringLiteral("getScreenResolution")).toObject(), QJsonObject()) << "no window";

    const QString desktop = QDir::tempPath() + QStringLiteral("/desk");
    control::setDesktopDir(desktop);
    const QJsonObject place = result(QStringLiteral("getDesktopPath")).toObject();
    EXPECT_EQ(place.value(QStringLiteral("path")).toString(), desktop);
    // The amount differs from machine to machine, so the test asks just for something above zero.
    EXPECT_GT(place.value(QStringLiteral("free")).toDouble(), 0);

    // With no document open the answer is a plain false and not an error.
    EXPECT_EQ(result(QStringLiteral("isActiveDocInCoopMode")).toObject(),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("value"), false}}));
    KxDocument *document = control::openDocument(QStringLiteral("shared.docx"));
    control::activateDocument(document);
    document->setCoop(true);
    EXPECT_EQ(
        result(QStringLiteral("isActiveDocInCoopMode")).toObject().value(QStringLiteral("value")).toBool(),
        true);

    // A custom property through the running application's helper.
    QString asked;
    // The application name is shared by the whole process and selects the reader, so it must match
    // the name the reader is registered under. The old name is kept to be put back.
    const QString previous = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    fabro::detail::setDocCustomPropertyReader(QStringLiteral("zolq"),
                                              [&](KxDocument *, const QString &name, QString &out) {
                                                  asked = name;
                                                  // A return value of 0 stands for success. On failure
                                                  // `out` stays untouched, and the page then gets an
                                                  // empty value together with the status "error".
                                                  if (name == QLatin1String("broken"))
                                                      return -1;
                                                  out = QStringLiteral("value of ") + name;
                                                  return 0;
                                              });
    // The `asked` column holds the name that must reach the reader. A call without arguments falls
    // back to VMOTemplateUUID, while a key that is present but empty is passed on as empty.
    const struct
    {
        const char *name;
        QVariantMap args;
        const char *asked;
        QJsonObject reply;
    } cases[] = {
        {"the template id by default",
         {},
         "VMOTemplateUUID",
         {{QStringLiteral("callstatus"), QStringLiteral("ok")},
          {QStringLiteral("result"),
           QJsonObject{{QStringLiteral("value"), QStringLiteral("value of VMOTemplateUUID")}}}}},
        {"a named one",
         {{QStringLiteral("key"), QStringLiteral("ICV")}},
         "ICV",
         {{QStringLiteral("callstatus"), QStringLiteral("ok")},
          {QStringLiteral("result"),
           QJsonObject{{QStringLiteral("value"), QStringLiteral("value of ICV")}}}}},
        {"an empty name",
         {{QStringLiteral("key"), QString()}, {QStringLiteral("other"), 1}},
         "",
         {{QStringLiteral("callstatus"), QStringLiteral("ok")},
          {QStringLiteral("result"), QJsonObject{{QStringLiteral("value"), QStringLiteral("value of ")}}}}},
        {"a failed read",
         {{QStringLiteral("key"), QStringLiteral("broken")}},
         "broken",
         {{QStringLiteral("callstatus"), QStringLiteral("error")},
          {QStringLiteral("result"), QJsonObject{{QStringLiteral("value"), QString()}}}}},
    };
    for (const auto &row : cases) {
        // A mark that no row expects. Without it, a reader that was not called at all would look
        // the same as one called with the empty name.
        asked = QStringLiteral("-");
        EXPECT_EQ(call(QStringLiteral("getDocCustomPropertyValue"), row.args), row.reply) << row.name;
        EXPECT_EQ(asked, QLatin1String(row.asked)) << row.name;
    }
    // An empty function takes the place of the reader, so nothing keeps a reference to `asked`
    // after the test returns.
    fabro::detail::setDocCustomPropertyReader(QStringLiteral("zolq"), {});
    QCoreApplication::setApplicationName(previous);
    // The document had to stay open through the table. Once it is closed, the reply has the same
    // form as that of a failed read, so a page can't tell the two apart.
    control::closeDocument(document);
    EXPECT_EQ(call(QStringLiteral("getDocCustomPropertyValue")),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                           {QStringLiteral("result"), QJsonObject{{QStringLiteral("value"), QString()}}}}))
        << "no document";
}

} // namespace
