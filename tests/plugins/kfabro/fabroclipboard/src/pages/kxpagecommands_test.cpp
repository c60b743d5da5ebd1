/*
 * Tests the page commands at two levels. The first tests call the helper functions directly, for
 * name order, message numbers, row text and length limits. The others use a fixture that sends
 * numbered copy-data messages to the module's listener window and waits for messages at a page
 * window, then often compares the answer with the history store. Requests and answers come as
 * plain text, plain JSON or base64 JSON depending on the command, so the send and read helpers
 * have to match it. A second argument to waitFor skips that many earlier messages of the same
 * number.
 */
#include "kxpagecommands.h"

#include "pagesessiontestsupport.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kfabrolog.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <utility>
#include <vector>

using clpbrd::pagecommand::dataText;
using clpbrd::pagecommand::folderNameBefore;
using clpbrd::pagecommand::isPageMessageNumber;
using clpbrd::pagecommand::readRequest;
using clpbrd::pagecommand::rowsOf;
using pagetest::base64;
using pagetest::fromBase64;
using pagetest::PageMessage;
using pagetest::PageSessionTest;
using pagetest::requestOf;
using testsupport::waitUntil;

namespace {

// Holds the expected result for both argument orders. Two false flags mean the names are
// equivalent, which a single flag could not tell from "b comes first".
struct NameOrderCase
{
    const char *name;
    QString a;
    QString b;
    bool aFirst;
    bool bFirst;
};

TEST(FolderNameOrder, CjkNamesFirstThenTheBytesOfTheCodePage)
{
    const QString zhong = QStringLiteral("\u4e2d");  // U+4E2D, E4 B8 AD
    const QString yi = QStringLiteral("\u4e00");     // U+4E00, the first of the range, E4 B8 80
    const QString last = QStringLiteral("\u9fa5");   // U+9FA5, the last of the range
    const QString beyond = QStringLiteral("\u9fa6"); // just past the range
    const QString extA = QStringLiteral("\u3400");   // an ideograph outside the range, E3 90 80
    const NameOrderCase cases[] = {
        {"ACjkFirstCharacterComesFirst", zhong + QStringLiteral("b"), QStringLiteral("abc"), true, false},
        {"ACjkCharacterAnywhereBeatsNone", QStringLiteral("z") + zhong, QStringLiteral("a"), true, false},
        {"AFirstCjkCharacterBeatsOneFurtherOn", QStringLiteral("z") + zhong, zhong + QStringLiteral("z"),
         false, true},
        {"TwoCjkNamesGoByTheirBytes", zhong, yi, false, true},
        {"TheRangeEndsAt9FA5", last, QStringLiteral("a"), true, false},
        {"9FA6IsOutsideTheRange", beyond, QStringLiteral("a"), false, true},
        {"OtherIdeographsAreNoCjkHere", extA, QStringLiteral("a"), false, true},
        {"BytesCompareWithCase", QStringLiteral("B"), QStringLiteral("a"), true, false},
        {"BytesCompareUnsigned", QStringLiteral("z"), QStringLiteral("\u00e9"), true, false},
        {"APrefixComesFirst", QStringLiteral("ab"), QStringLiteral("abc"), true, false},
        {"TheEmptyNameHasNoCjk", QString(), QStringLiteral("a"), true, false},
        {"EqualNamesAreNeitherFirst", QStringLiteral("x"), QStringLiteral("x"), false, false},
        {"ANulEndsTheName", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a"), false,
         false},
    };
    for (const NameOrderCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Both directions are asked because a sort needs a strict order: equal names must give
        // false both ways, and no pair may give true both ways.
        EXPECT_EQ(folderNameBefore(entry.a, entry.b), entry.aFirst);
        EXPECT_EQ(folderNameBefore(entry.b, entry.a), entry.bFirst);
    }
}

// This set also decides what command 37 may relay, as the relay test below shows. 37 itself is
// outside it, so a relay request cannot name another relay as its message.
TEST(PageMessageNumbers, OnlyTheMessagesOfTheModuleArePageMessages)
{
    for (int number : {5,  6,  7,  9,  10, 11, 13, 14, 15, 16, 17, 20, 21, 22, 25,
                       26, 27, 29, 33, 35, 42, 43, 44, 45, 46, 47, 48, 51, 52, 54}) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(isPageMessageNumber(number));
    }
    // Commands no page message answers, the capture's over-size notice, and
    // numbers nothing uses.
    for (int number : {-1, 0, 1, 2, 3, 4, 8, 12, 18, 19, 24, 28, 32, 34, 37, 53, 55, 99, 0x4A}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(isPageMessageNumber(number));
    }
}

TEST(StoreRows, TheDataFormCarriesTheRowsAndNothingElse)
{
    QVariantMap folder;
    folder.insert(QStringLiteral("folderid"), QStringLiteral("{f}"));
    folder.insert(QStringLiteral("folder"), QStringLiteral("\u7ea2"));
    // The empty map is a row too. It has to survive the round trip as a row of its own and not be
    // dropped.
    const QVariantList rows{folder, QVariantMap()};
    const QVariantMap object = readRequest(dataText(rows));
    EXPECT_EQ(object.keys(), QStringList{QStringLiteral("data")});
    EXPECT_EQ(rowsOf(object), rows);
    // An empty list still writes the "data" key, so a reader can tell "no rows" from an object of
    // another form.
    EXPECT_TRUE(readRequest(dataText({})).contains(QStringLiteral("data")));
    EXPECT_TRUE(rowsOf(readRequest(dataText({}))).isEmpty());
    // An object without "data" gives an empty list and no error, even if it holds an array under
    // another key.
    EXPECT_TRUE(rowsOf(readRequest(QStringLiteral("{\"rows\":[1]}"))).isEmpty());
}

// The bound is inclusive: kMaxTextLength characters pass and one more fails. Without key names the
// texts of the whole request are measured; with names, just the texts under those keys, which is
// why the long "x" passes when "tag" alone is named.
TEST(PageTextLimit, TextsUpToTheBoundPassAndALongerOneAnywhereNamedFails)
{
    const QString bound(clpbrd::pagecommand::kMaxTextLength, QLatin1Char('t'));
    const QString over = bound + QLatin1Char('t');
    struct LimitCase
    {
        const char *name;
        QVariantMap request;
        std::vector<const char *> keys;
        bool within;
    };
    const LimitCase cases[] = {
        {"texts at the bound", requestOf({{"tag", bound}, {"requestKey", bound}}), {}, true},
        {"one text over it", requestOf({{"tag", QStringLiteral("t")}, {"realtext", over}}), {}, false},
        {"over it under another key than those named", requestOf({{"tag", QStringLiteral("t")}, {"x", over}}),
         {"tag"}, true},
        {"over it under a named key", requestOf({{"folder", over}}), {"tag", "folder"}, false},
        {"a number is no text", requestOf({{"limit", 1e300}}), {}, true},
    };
    for (const LimitCase &row : cases) {
        SCOPED_TRACE(row.name);
        bool within = true;
        // An empty key list stands for the call without names. The names are passed as a braced
        // list whose length is fixed at compile time, so there is one branch per length, and a row
        // with three keys would need another branch.
        if (row.keys.empty())
            within = clpbrd::pagecommand::textsWithinLimit(9, row.request);
        else if (row.keys.size() == 1)
            within = clpbrd::pagecommand::textsWithinLimit(9, row.request, {row.keys[0]});
        else
            within = clpbrd::pagecommand::textsWithinLimit(9, row.request, {row.keys[0], row.keys[1]});
        EXPECT_EQ(within, row.within);
    }
}

// ---- The command table's own cases, as the pages send them ----

class PageCommandsTest : public PageSessionTest
{
};

TEST_F(PageCommandsTest, ARelayedTextComesBackUnchangedToEveryPage)
{
    const QString text = QStringLiteral("abc \u00e9");
    sendText(17, text);
    EXPECT_EQ(waitFor(17).text(), text);
    sendText(52, QStringLiteral("{\"x\":1}"));
    EXPECT_EQ(waitFor(52).text(), QStringLiteral("{\"x\":1}"));
}

TEST_F(PageCommandsTest, TheFeatureSwitchesReplaceTheRequestsResult)
{
    // The request already holds a "result" of 5, which the answer must overwrite, while
    // "requestKey" and the unknown "extra" have to come back as they were sent.
    sendBytes(47, QByteArray(R"({"requestKey":"k47","result":5,"extra":"kept"})"));
    const QVariantMap answer = waitFor(47).json();
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QStringLiteral("k47"));
    EXPECT_EQ(answer.value(QStringLiteral("extra")).toString(), QStringLiteral("kept"));
    const QVariantMap switches = answer.value(QStringLiteral("result")).toMap();
    // If the 5 had been kept, toMap would give an empty map and the size would be 0. The exact
    // size also catches a switch added to the answer without a change here.
    EXPECT_EQ(switches.size(), 3);
    for (const char *key : {"pick_xkw", "pick_tag_clipbrd", "pick_paper_lite_editor"})
        EXPECT_TRUE(switches.value(QLatin1String(key)).toBool()) << key;
}

TEST_F(PageCommandsTest, CommandsWithoutAnAnswerAndUnknownOnesSendNothing)
{
    // Numbers such as 25 and 46 do answer a proper request; here they get an empty payload and
    // have to stay silent. 42 is left out because it answers even an empty request, as the next
    // test shows.
    const std::pair<int, QByteArray> commands[] = {
        {19, QByteArray("0")}, {19, QByteArray("x")},  {19, QByteArray("1")}, {24, QByteArray()},
        {28, QByteArray()},    {99, QByteArray("{}")}, {25, QByteArray()},    {26, QByteArray()},
        {27, QByteArray()},    {44, QByteArray()},     {45, QByteArray()},    {46, QByteArray()},
        {48, QByteArray()},    {43, QByteArray()},
    };
    // Counts the messages of all numbers, so an answer sent under an unexpected number is noticed
    // as well.
    const int before = static_cast<int>(page().receivedCopyData(pageWindow()).size());
    for (const auto &command : commands) {
        SCOPED_TRACE(command.first);
        EXPECT_EQ(
            page().sendCopyData(listenerWindow(), static_cast<ULONG_PTR>(command.first),
                                std::vector<unsigned char>(command.second.cbegin(), command.second.cend()),
                                reinterpret_cast<WPARAM>(pageWindow())),
            0);
    }
    // Silence can't be waited for as an event, so the loop runs for a fixed time to let a late
    // answer arrive before the count is compared.
    testsupport::processEventsFor(400);
    EXPECT_EQ(static_cast<int>(page().receivedCopyData(pageWindow()).size()), before);
}

TEST_F(PageCommandsTest, AnEmptyFolderRequestAnswersTheEmptyNameAndCreatesNothing)
{
    sendBytes(42, QByteArray());
    const PageMessage message = waitFor(42);
    const QVariantMap answer = message.base64Json();
    // Exactly two keys are expected. The request had no "requestKey", so the answer must not make
    // one up, and a refused folder has no id or name to report.
    EXPECT_EQ(answer.size(), 2);
    EXPECT_FALSE(answer.value(QStringLiteral("state")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("error")).toString(), QStringLiteral("empty folderName"));
    QVariantMap folders;
    ASSERT_TRUE(history()->queryFolders(QString(), folders));
    EXPECT_EQ(folders.value(QStringLiteral("totalCnt")).toInt(), 0);
}

TEST_F(PageCommandsTest, WhileSuspendedOnlyRegistrationsAreCarriedOut)
{
    const HWND pane =
        page().createWindow(u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}", u"__KONLINETASKPANE_WINDOW__", false);
    // The sender's window travels in the WPARAM. The pane registers with 3 and then sends 4, after
    // which the module counts as suspended; another 3 from the same pane wakes it again.
    page().sendCopyData(listenerWindow(), 3, {}, reinterpret_cast<WPARAM>(pane));
    page().sendCopyData(listenerWindow(), 4, {}, reinterpret_cast<WPARAM>(pane));
    ASSERT_TRUE(module()->isSuspended());

    QVariantMap request;
    request.insert(QStringLiteral("requestKey"), QStringLiteral("k25"));
    request.insert(QStringLiteral("tag"), QStringLiteral("red"));
    sendBase64Json(25, request);
    EXPECT_TRUE(noneArrives(25));
    // The missing answer alone would not show that the command was skipped, so the store is
    // checked for the tag as well.
    EXPECT_FALSE(history()->isTagExist(QStringLiteral("red")));

    page().sendCopyData(listenerWindow(), 3, {}, reinterpret_cast<WPARAM>(pane));
    EXPECT_FALSE(module()->isSuspended());
    // Sending the identical request again proves that the earlier silence came from the suspension
    // and not from something in the request.
    sendBase64Json(25, request);
    EXPECT_TRUE(waitFor(25).json().value(QStringLiteral("data")).toBool());
    EXPECT_TRUE(history()->isTagExist(QStringLiteral("red")));
}

TEST_F(PageCommandsTest, TextsLongerThanAnyPageWritesAreRefusedWithTheCommandsFailureAnswer)
{
    const QString over(clpbrd::pagecommand::kMaxTextLength + 1, QLatin1Char('x'));
    const QString bound(clpbrd::pagecommand::kMaxTextLength, QLatin1Char('y'));
    // The item and the folder are real, so the commands that change them have a valid target and
    // the long text is the one thing left to refuse. What this set-up sent to the page is then
    // cleared, so it isn't taken for an answer.
    const QString md5 = addHistoryItem(QStringLiteral("an item"), 1000);
    const QString folderId = createFolder(QStringLiteral("kept name"));
    clearReceived();

    struct TextCase
    {
        const char *name;
        int command;
        QVariantMap request;
        // What the answer says (the plain or base64 JSON of its message).
        std::function<bool(const PageMessage &)> refused;
    };
    // Builds a check for answers that report failure as false under the given key. A missing key
    // would also read as false, so the key has to be present. The flag says whether the message as
    // a whole is base64, as it is for 42 and 45.
    const auto falseUnder = [](const char *key, bool base64Answer) {
        return [key, base64Answer](const PageMessage &message) {
            const QVariantMap answer = base64Answer ? message.base64Json() : message.json();
            return answer.value(QStringLiteral("requestKey")).toString() == QStringLiteral("k") &&
                   answer.contains(QLatin1String(key)) && !answer.value(QLatin1String(key)).toBool();
        };
    };
    // A refused search looks like a search without hits: the request key comes back with a zero
    // total and no rows.
    const auto noRows = [](const PageMessage &message) {
        const QVariantMap answer = message.json();
        return answer.value(QStringLiteral("requestKey")).toString() == QStringLiteral("k") &&
               answer.value(QStringLiteral("totalCnt")).toInt() == 0 && rowsOf(answer).isEmpty();
    };
    const std::vector<TextCase> cases = {
        {"a tag", 25, requestOf({{"requestKey", "k"}, {"tag", over}}), falseUnder("data", false)},
        {"an item's tag list", 27, requestOf({{"requestKey", "k"}, {"id", md5}, {"tag", over}}),
         falseUnder("data", false)},
        {"a new folder's name", 42, requestOf({{"requestKey", "k"}, {"folder", over}}), falseUnder("state", true)},
        {"a new folder's extend", 42, requestOf({{"requestKey", "k"}, {"folder", "f"}, {"extend", over}}),
         falseUnder("state", true)},
        {"a folder's new name", 45, requestOf({{"requestKey", "k"}, {"folderid", folderId}, {"folder", over}}),
         falseUnder("data", true)},
        {"a folder's extend", 48, requestOf({{"requestKey", "k"}, {"folderid", folderId}, {"extend", over}}),
         falseUnder("data", false)},
        {"a search text", 9, requestOf({{"requestKey", "k"}, {"realtext", over}}), noRows},
        {"a favourites' search text", 11, requestOf({{"requestKey", "k"}, {"realtext", over}}), noRows},
        {"a tag query", 26, requestOf({{"requestKey", "k"}, {"tag", over}}),
         [](const PageMessage &message) {
             return message.json().value(QStringLiteral("requestKey")).toString() == QStringLiteral("k") &&
                    fromBase64(message.json().value(QStringLiteral("data"))).isEmpty();
         }},
        {"a folder query", 46, requestOf({{"requestKey", "k"}, {"folder", over}}),
         [](const PageMessage &message) {
             // The rows of a folder query are nested: "data" is base64 text which decodes to
             // another JSON object with its own "data" list.
             return rowsOf(readRequest(fromBase64(message.json().value(QStringLiteral("data"))))).isEmpty();
         }},
    };
    for (const TextCase &row : cases) {
        SCOPED_TRACE(row.name);
        // 42 has two rows in the table, so the answers already received are counted and skipped.
        // Without this the second row would be checked against the first row's answer.
        const int before = received(row.command).size();
        // Command 11 gets its request as plain JSON text, while the other commands of this table
        // get base64 JSON.
        if (row.command == 11)
            sendText(row.command, pagetest::jsonText(row.request));
        else
            sendBase64Json(row.command, row.request);
        EXPECT_TRUE(row.refused(waitFor(row.command, before)));
    }
    // From here on the store itself is checked, since a failure answer could still follow a
    // partial write. The one folder left must be the one from the set-up, with its name and its
    // empty extend unchanged.
    EXPECT_FALSE(history()->isTagExist(over));
    EXPECT_TRUE(historyRow(md5).tag.isEmpty());
    QVariantMap folders;
    ASSERT_TRUE(history()->queryFolders(QString(), folders));
    ASSERT_EQ(rowsOf(folders).size(), 1) << "no folder was made";
    EXPECT_EQ(rowsOf(folders).first().toMap().value(QStringLiteral("folder")).toString(), QStringLiteral("kept name"));
    EXPECT_TRUE(rowsOf(folders).first().toMap().value(QStringLiteral("extend")).toString().isEmpty());

    // A text at the bound is a text like any other.
    const int answered = received(25).size();
    sendBase64Json(25, requestOf({{"requestKey", "k"}, {"tag", bound}}));
    EXPECT_TRUE(waitFor(25, answered).json().value(QStringLiteral("data")).toBool());
    EXPECT_TRUE(history()->isTagExist(bound));
}

TEST_F(PageCommandsTest, APayloadLargerThanAnyPageSendsIsNotRead)
{
    // The tag is exactly at the text bound, so the text limit would let it pass and the size of
    // the payload is the one reason left to ignore the request.
    const QString tag(clpbrd::pagecommand::kMaxTextLength, QLatin1Char('z'));
    // Padding that only a payload limit catches: it is no text of the store.
    const QString request = QStringLiteral("{\"requestKey\":\"k\",\"tag\":\"%1\",\"padding\":[%2 1]}")
                                .arg(tag, QStringLiteral("1,").repeated(clpbrd::pagecommand::kMaxPayloadBytes / 2));
    // The repeated "1," alone fills about kMaxPayloadBytes, and base64 adds a third to that. The
    // last 1 follows the final comma, so the array stays valid JSON and the request is not dropped
    // for bad syntax.
    sendBytes(25, request.toUtf8().toBase64());
    EXPECT_TRUE(noneArrives(25));
    EXPECT_FALSE(history()->isTagExist(tag));
    // Commands that read no payload are carried out whatever it holds.
    page().sendCopyData(listenerWindow(), 4,
                        std::vector<unsigned char>(clpbrd::pagecommand::kMaxPayloadBytes + 1, 'p'),
                        reinterpret_cast<WPARAM>(pageWindow()));
    // This step has to come last, because a suspended module would ignore the tag request above
    // for a different reason.
    EXPECT_TRUE(module()->isSuspended());
}

struct RelayCase
{
    const char *name;
    int number;
    bool relayed;
};

// Command 37 wraps a message: "dataType" is the number to send on and "dataValue" its text. A
// relayed one arrives under the inner number with the text unchanged, and a number that is no page
// message is dropped and logged.
TEST_F(PageCommandsTest, ARelaySendsOnlyTheModulesPageMessages)
{
    const RelayCase cases[] = {
        {"AnAnswerNumber", 17, true},
        {"TheCapturesNotice", 35, true},
        {"TheOverSizeNoticeIsNoPageMessage", 32, false},
        {"ARegistration", 3, false},
        {"NothingKnown", 99, false},
        {"Negative", -4, false},
    };
    for (const RelayCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        QVariantMap request;
        request.insert(QStringLiteral("dataType"), entry.number);
        request.insert(QStringLiteral("dataValue"), QStringLiteral("relayed %1").arg(entry.number));
        sendJson(37, request);
        if (entry.relayed) {
            EXPECT_EQ(waitFor(entry.number).text(), QStringLiteral("relayed %1").arg(entry.number));
        } else {
            // A request that was never read would be just as silent. The log entry with the number
            // shows that the relay read the request and turned it down.
            EXPECT_TRUE(noneArrives(entry.number));
            QFile log(KFabroLog::instance()->logFilePath());
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_TRUE(
                QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("relayPageMessage dropped message %1").arg(entry.number)));
        }
    }
}

// ---- A whole page session ----

class PageSessionFlowTest : public PageSessionTest
{
};

// Finds a row by its md5 and gives an empty map when there is none, so a value read from a missing
// row is empty or false.
QVariantMap rowWithMd5(const QVariantList &rows, const QString &md5)
{
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("md5")).toString() == md5)
            return map;
    }
    return {};
}

// One item goes through its whole life, and later steps rely on earlier ones: filing needs the
// folder id that 42 returned, the folder query expects the filed and tagged item, and the delete
// answer still names the folder.
TEST_F(PageSessionFlowTest, ListCollectFileTagQueryUncollectAndDelete)
{
    // Comes before any collecting, because the collected copy is stored under a path that depends
    // on the user id.
    signIn(QStringLiteral("1001"));
    // Records the manager's signals in the order they are emitted. The listeners are connected
    // before the first command, and "+" or "-" after the md5 tells collecting from uncollecting.
    std::vector<std::pair<QString, QString>> heard;
    QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::collectItem,
                     [&](const QString &md5, bool collect) {
                         heard.emplace_back(QStringLiteral("collectItem"), md5 + (collect ? "+" : "-"));
                     });
    QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::addFolder,
                     [&](const QString &id, bool) { heard.emplace_back(QStringLiteral("addFolder"), id); });
    QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::setFolder,
                     [&](const QString &id, bool) { heard.emplace_back(QStringLiteral("setFolder"), id); });
    QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::addTag,
                     [&](const QString &tag, bool) { heard.emplace_back(QStringLiteral("addTag"), tag); });
    QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::setTag,
                     [&](const QString &md5, bool) { heard.emplace_back(QStringLiteral("setTag"), md5); });
    QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::itemDeleted,
                     [&](const QString &md5) { heard.emplace_back(QStringLiteral("itemDeleted"), md5); });

    // The first item gets the later time, 1700000000000 against 1690000000000, so a list ordered
    // newest first must start with it although it was added first.
    const QString item = addHistoryItem(QStringLiteral("copied text"), 1700000000000);
    const QString other = addHistoryItem(QStringLiteral("older text"), 1690000000000);

    // List (9).
    sendBase64Json(9, requestOf({{"requestKey", QStringLiteral("list-1")}}));
    QVariantMap list = waitFor(9).json();
    EXPECT_EQ(list.value(QStringLiteral("requestKey")).toString(), QStringLiteral("list-1"));
    EXPECT_EQ(list.value(QStringLiteral("totalCnt")).toInt(), 2);
    QVariantList rows = list.value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("md5")).toString(), item) << "newest first";
    // An item that is not collected has no "favorite" key at all, instead of one set to false.
    EXPECT_FALSE(rows.at(0).toMap().contains(QStringLiteral("favorite")));
    const QVariantMap info = list.value(QStringLiteral("clipbrdInfo")).toMap();
    EXPECT_EQ(info.value(QStringLiteral("count")).toInt(), 2);
    EXPECT_EQ(info.value(QStringLiteral("item")).toMap().value(QStringLiteral("md5")).toString(), item);
    EXPECT_EQ(info.value(QStringLiteral("preview")).toList().size(), 2);

    // Collect (10).
    sendJson(10, requestOf({{"requestKey", QStringLiteral("c-1")}, {"md5", item}, {"collect", true}}));
    QVariantMap collected = waitFor(10).json();
    EXPECT_EQ(collected.value(QStringLiteral("requestKey")).toString(), QStringLiteral("c-1"));
    EXPECT_EQ(collected.value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    // Collecting produces two messages: 10 answers the request, and 13 reports the item's new
    // state. The folder id is still empty because the item has not been filed yet.
    QVariantMap state = waitFor(13).json();
    EXPECT_EQ(state.value(QStringLiteral("md5")).toString(), item);
    EXPECT_EQ(state.value(QStringLiteral("showstate")).toInt(), 2);
    EXPECT_EQ(state.value(QStringLiteral("folderid")).toString(), QString());
    EXPECT_TRUE(QFileInfo(collectItemFolderPath(QStringLiteral("1001"), item)).isDir());

    sendBase64Json(9, requestOf({{"requestKey", QStringLiteral("list-2")}}));
    rows = waitFor(9, 1).json().value(QStringLiteral("data")).toList();
    EXPECT_TRUE(rowWithMd5(rows, item).value(QStringLiteral("favorite")).toBool());
    EXPECT_FALSE(rowWithMd5(rows, other).contains(QStringLiteral("favorite")));

    // New folder (42).
    sendBase64Json(42, requestOf({{"requestKey", QStringLiteral("f-1")},
                                  {"folder", QStringLiteral("\u5de5\u4f5c Work")},
                                  {"type", 3},
                                  {"extend", QStringLiteral("{\"color\":1}")}}));
    // The whole answer is base64 here, unlike those of 9 and 10. The "type" of the request comes
    // back under the name "theme", and the folder query below uses that name as well.
    const QVariantMap folder = waitFor(42).base64Json();
    EXPECT_EQ(folder.value(QStringLiteral("requestKey")).toString(), QStringLiteral("f-1"));
    EXPECT_TRUE(folder.value(QStringLiteral("state")).toBool());
    const QString folderId = folder.value(QStringLiteral("folderid")).toString();
    EXPECT_TRUE(isFolderId(folderId)) << folderId.toStdString();
    EXPECT_EQ(folder.value(QStringLiteral("folder")).toString(), QStringLiteral("\u5de5\u4f5c Work"));
    EXPECT_EQ(folder.value(QStringLiteral("theme")).toInt(), 3);
    EXPECT_EQ(folder.value(QStringLiteral("count")).toInt(), 0);
    EXPECT_GT(folder.value(QStringLiteral("timestamp")).toLongLong(), 1700000000000);

    // File the item (43).
    sendBase64Json(43,
                   requestOf({{"requestKey", QStringLiteral("s-1")}, {"id", item}, {"folderid", folderId}}));
    const QVariantMap filed = waitFor(43).base64Json();
    EXPECT_EQ(filed.value(QStringLiteral("requestKey")).toString(), QStringLiteral("s-1"));
    EXPECT_TRUE(filed.value(QStringLiteral("data")).toBool());
    EXPECT_EQ(filed.value(QStringLiteral("folderid")).toString(), folderId);
    // The request named the folder by its id alone, so the name in the answer had to be looked up
    // in the store.
    EXPECT_EQ(filed.value(QStringLiteral("folder")).toString(), QStringLiteral("\u5de5\u4f5c Work"));
    EXPECT_EQ(filed.value(QStringLiteral("id")).toString(), item);

    // Tag it (25, 27).
    sendBase64Json(25,
                   requestOf({{"requestKey", QStringLiteral("t-1")}, {"tag", QStringLiteral("\u7ea2 red")}}));
    const QVariantMap tag = waitFor(25).json();
    EXPECT_EQ(tag.value(QStringLiteral("requestKey")).toString(), QStringLiteral("t-1"));
    EXPECT_TRUE(tag.value(QStringLiteral("data")).toBool());
    // For the tag commands the message is plain JSON and just the tag text inside it is base64, so
    // it needs a decoding step of its own.
    EXPECT_EQ(fromBase64(tag.value(QStringLiteral("tag"))), QStringLiteral("\u7ea2 red"));
    sendBase64Json(27, requestOf({{"requestKey", QStringLiteral("t-2")},
                                  {"id", item},
                                  {"tag", QStringLiteral("\u7ea2 red")}}));
    const QVariantMap tagged = waitFor(27).json();
    EXPECT_EQ(tagged.value(QStringLiteral("requestKey")).toString(), QStringLiteral("t-2"));
    EXPECT_TRUE(tagged.value(QStringLiteral("data")).toBool());
    EXPECT_EQ(tagged.value(QStringLiteral("id")).toString(), item);
    EXPECT_EQ(fromBase64(tagged.value(QStringLiteral("tag"))), QStringLiteral("\u7ea2 red"));

    // Query the folders (46).
    sendBase64Json(46, requestOf({{"requestKey", QStringLiteral("q-1")}}));
    const QVariantMap folders = waitFor(46).json();
    EXPECT_EQ(folders.value(QStringLiteral("requestKey")).toString(), QStringLiteral("q-1"));
    // The answer has two layers: the outer object holds the request key and a base64 "data", and
    // the decoded text is a second object with the total and the rows. Wrapping the decoded bytes
    // in a PageMessage reuses its JSON reader.
    const QVariantMap inner =
        PageMessage{46, QByteArray::fromBase64(folders.value(QStringLiteral("data")).toByteArray())}.json();
    EXPECT_FALSE(inner.contains(QStringLiteral("requestKey")));
    EXPECT_EQ(inner.value(QStringLiteral("totalCnt")).toInt(), 1);
    const QVariantList folderRows = inner.value(QStringLiteral("data")).toList();
    ASSERT_EQ(folderRows.size(), 1);
    const QVariantMap folderRow = folderRows.first().toMap();
    EXPECT_EQ(folderRow.value(QStringLiteral("folderid")).toString(), folderId);
    EXPECT_EQ(folderRow.value(QStringLiteral("count")).toString(), QStringLiteral("1"));
    EXPECT_EQ(folderRow.value(QStringLiteral("theme")).toInt(), 3);
    EXPECT_FALSE(folderRow.contains(QStringLiteral("type")));
    EXPECT_EQ(folderRow.value(QStringLiteral("extend")).toString(), QStringLiteral("{\"color\":1}"));
    const QVariantList preview = folderRow.value(QStringLiteral("preview")).toList();
    ASSERT_EQ(preview.size(), 1);
    EXPECT_EQ(preview.first().toMap().value(QStringLiteral("md5")).toString(), item);
    EXPECT_EQ(fromBase64(preview.first().toMap().value(QStringLiteral("tag"))), QStringLiteral("\u7ea2 red"));

    // Uncollect (10).
    sendJson(10, requestOf({{"requestKey", QStringLiteral("c-2")}, {"md5", item}, {"collect", false}}));
    collected = waitFor(10, 1).json();
    EXPECT_EQ(collected.value(QStringLiteral("requestKey")).toString(), QStringLiteral("c-2"));
    EXPECT_EQ(collected.value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    // Uncollecting reports the new state under 14 instead of 13, with showstate 3 instead of 2.
    // The item keeps its folder id, and the delete answer further down carries it too.
    state = waitFor(14).json();
    EXPECT_EQ(state.value(QStringLiteral("md5")).toString(), item);
    EXPECT_EQ(state.value(QStringLiteral("showstate")).toInt(), 3);
    EXPECT_EQ(state.value(QStringLiteral("folderid")).toString(), folderId);
    EXPECT_FALSE(QFileInfo::exists(collectItemFolderPath(QStringLiteral("1001"), item)));

    // Delete (6).
    sendText(6, item);
    // The request is the bare md5 as text, not JSON. The answer still describes the item, though
    // its row and its folder on disk are gone afterwards; the other item must be left alone.
    const QVariantMap deleted = waitFor(6).json();
    EXPECT_EQ(deleted.value(QStringLiteral("md5")).toString(), item);
    EXPECT_EQ(deleted.value(QStringLiteral("type")).toInt(), 2);
    EXPECT_EQ(deleted.value(QStringLiteral("showstate")).toInt(), 3);
    EXPECT_EQ(deleted.value(QStringLiteral("folderid")).toString(), folderId);
    EXPECT_FALSE(hasItemFolder(item));
    EXPECT_FALSE(history()->isItemExist(item));
    EXPECT_TRUE(hasItemFolder(other));

    // What the cloud sync heard, in order.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("collectItem"), item + "+"},
        {QStringLiteral("addFolder"), folderId},
        {QStringLiteral("setFolder"), item},
        {QStringLiteral("addTag"), QStringLiteral("\u7ea2 red")},
        {QStringLiteral("setTag"), item},
        {QStringLiteral("collectItem"), item + "-"},
        {QStringLiteral("itemDeleted"), item},
    };
    EXPECT_EQ(heard, expected);

    // The folder is still listed, empty now, with the one item left.
    sendBase64Json(9, requestOf({{"requestKey", QStringLiteral("list-3")}}));
    // Two answers to 9 came before, so this reads the third. Its two rows are the emptied folder,
    // listed first, and the remaining item.
    rows = waitFor(9, 2).json().value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap folderObject = rows.at(0).toMap();
    EXPECT_EQ(folderObject.value(QStringLiteral("folderid")).toString(), folderId);
    EXPECT_EQ(fromBase64(folderObject.value(QStringLiteral("folder"))), QStringLiteral("\u5de5\u4f5c Work"));
    EXPECT_EQ(folderObject.value(QStringLiteral("count")).toInt(), 0);
    EXPECT_TRUE(folderObject.value(QStringLiteral("preview")).toList().isEmpty());
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("md5")).toString(), other);
}

} // namespace
