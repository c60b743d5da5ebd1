/*
 * Drives the folder commands 42 to 46 and 48 of the clipboard page, and the merge of folder data
 * from outside, against real stores. A test sends a request through the page session, then
 * compares the answer, the rows in the history and in the favourites, and the signals gathered in
 * m_heard. Signing in decides how much is involved: with a user the favourites take part and can
 * refuse a change, without one the history works alone. Setup steps can leave signals behind, so
 * tests that count them clear m_heard just before the command under test. Several tests plant
 * SQLite triggers to make one store refuse a write and check that the other store ends up in
 * agreement.
 */
#include "pagesessiontestsupport.h"
#include "storagetestsupport.h"

#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxcollectitems.h"
#include "kxfolderdata.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"

#include <jsonhelper.h>

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <utility>
#include <vector>

using clpbrd::KxCollectItems;
using clpbrd::KxFolderData;
using clpbrd::KxMultiItemData;
using pagetest::fromBase64;
using pagetest::jsonText;
using pagetest::md5Of;
using pagetest::PageMessage;
using pagetest::PageSessionTest;
using pagetest::requestOf;
using testsupport::RawSqlite;

namespace {

// Base time of the items and entries, with small offsets added where order or identity matters. It
// has to lie in the past: the extend test sets a folder's entry to this time and expects the
// command to move it to a greater one.
const qint64 kDay0 = 1700000000000;
const char kUser[] = "1001";

QString logText()
{
    // A log that cannot be opened reads as empty text, so a test looking for a message in it fails
    // instead of passing unnoticed.
    QFile file(KFabroLog::instance()->logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class FolderCommandsTest : public PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        // Each signal is noted in m_heard as its name here, a colon and its text, for example
        // "deleteFolder:" followed by the folder id. The tests compare these strings literally. A
        // folder signal left out of this list would not be noted through it, and the checks for an
        // empty m_heard would then prove less.
        hearSignals({
            {"addFolder", &clpbrd::KxMultiClipboardDataMgr::addFolder},
            {"setFolder", &clpbrd::KxMultiClipboardDataMgr::setFolder},
            {"deleteFolder", &clpbrd::KxMultiClipboardDataMgr::deleteFolder},
            {"renameFolder", &clpbrd::KxMultiClipboardDataMgr::renameFolder},
            {"setFolderExtend", &clpbrd::KxMultiClipboardDataMgr::setFolderExtend},
        });
    }

    // A request and the answer it brings: base64 JSON in, the answer's
    // number, plain or base64 JSON out; an empty map when no answer comes.
    QVariantMap ask(int command, const QVariantMap &request, bool base64Answer)
    {
        // The count is taken before sending, so the answer is found by position even when the same
        // command was answered earlier. With two answers to 43 already received, before is 2, the
        // wait ends at a size of 3, and index 2 is the new message.
        const int before = received(command).size();
        sendBase64Json(command, request);
        // An answer that comes after the wait limit looks the same as none. Tests that expect
        // silence therefore check for an empty map, and pay the full waiting time for it.
        if (noneArrivesQuickly(command, before))
            return {};
        const PageMessage message = received(command).at(before);
        return base64Answer ? message.base64Json() : message.json();
    }

    // Returns true when the wait runs out without a new message, and false as soon as one arrives.
    // The caller must have taken the count before sending, otherwise a quick answer would already
    // be included in it and be missed.
    bool noneArrivesQuickly(int command, int before)
    {
        return !testsupport::waitUntil([&] { return received(command).size() > before; }, 400);
    }

    KxFolderData historyFolder(const QString &id)
    {
        KxFolderData folder;
        // The result of getFolder is dropped, so this helper does not tell an absent folder from
        // an empty one. Tests that care about existence ask isFolderExist or compare the list of
        // ids.
        history()->getFolder(id, &folder);
        return folder;
    }

    // A folder of the history alone, with its entry, as one made while
    // nobody was signed in.
    QString historyOnlyFolder(const QString &name, qint64 time)
    {
        // Writes straight into the history instead of sending command 42, so the favourites never
        // learn of the folder, even when a user is signed in. EXPECT is used rather than ASSERT
        // because gtest's ASSERT macros return without a value and cannot stand in a function that
        // returns one.
        KxFolderData folder;
        // The last group of the id is the time modulo 10^12, padded to twelve decimal digits:
        // kDay0, 1700000000000, gives 700000000000. Two folders made with the same time would get
        // the same id, so callers need distinct times within one test.
        folder.folderid = QStringLiteral("{00000000-0000-4000-8000-%1}")
                              .arg(time % 1000000000000, 12, 10, QLatin1Char('0'));
        folder.folder = name;
        folder.timestamp = time;
        EXPECT_TRUE(history()->addFolder(folder));
        // The entry has the same shape as the one command 42 makes: type 0x100, showstate 1, the
        // folder's name as its text, and the folder id as its key among the items.
        KxMultiItemData entry;
        entry.type = 0x100;
        entry.showstate = 1;
        entry.time = time;
        entry.realText = name;
        EXPECT_TRUE(history()->insert(folder.folderid, &entry));
        return folder.folderid;
    }

    QStringList historyFolderIds()
    {
        QVariantMap answer;
        history()->queryFolders(QString(), answer);
        QStringList ids;
        for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
            ids << row.toMap().value(QStringLiteral("folderid")).toString();
        // Sorted so that the comparison does not depend on the order of the query. A test
        // expecting more than one id has to sort its own list too.
        ids.sort();
        return ids;
    }
};

// ---- The command set as one table ----

// A request of the table: "$F" stands for the folder, "$I" for the item.
struct KeyCase
{
    const char *name;
    int command;
    QVariantMap request;
    // When this is false, base64 and expected are not looked at; the case only checks that nothing
    // arrives.
    bool answered;
    bool base64;          // the answer's text is base64 of the JSON text
    QVariantMap expected; // keys the answer holds with these values
};

// The cases share one folder and one item, so their order matters. "43All" expects the name Box
// and must run before "45All" renames it to Crate; "43NoFolderTakesItOut" needs the item filed by
// the case before it; "44All" deletes the folder and has to stay last. A new case belongs where
// the state left by the earlier ones suits it.
TEST_F(FolderCommandsTest, EachCommandWithItsKeysPresentMissingOrEmpty)
{
    signIn(QLatin1String(kUser));
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString k = QStringLiteral("k");
    const QString f = QStringLiteral("$F");
    const QString i = QStringLiteral("$I");
    // Has the form of a folder id but names no folder, so command 44 reaches the lookup and
    // answers with state false instead of staying silent.
    const QString none = QStringLiteral("{12345678-1234-4234-8234-123456789abc}");
    // The commands differ in how they treat absent keys. Without a request key 42, 44, 45, 46 and
    // 48 stay silent, while 43 still answers, with an empty key. Without a name 42 answers with an
    // error, but 45 says nothing. The type sent with 42 comes back as theme. Answers to 42, 43 and
    // 45 are base64, those to 44, 46 and 48 plain JSON.
    const KeyCase cases[] = {
        {"42All", 42, requestOf({{"requestKey", k}, {"folder", QStringLiteral("N")}, {"type", 1}}), true,
         true,
         requestOf({{"requestKey", k}, {"state", true}, {"folder", QStringLiteral("N")}, {"theme", 1}})},
        {"42NoName", 42, requestOf({{"requestKey", k}}), true, true,
         requestOf({{"state", false}, {"error", QStringLiteral("empty folderName")}})},
        {"42EmptyName", 42, requestOf({{"requestKey", k}, {"folder", QString()}}), true, true,
         requestOf({{"state", false}, {"error", QStringLiteral("empty folderName")}})},
        {"42NoRequestKey", 42, requestOf({{"folder", QStringLiteral("N")}}), false, false, {}},
        {"42EmptyRequestKey",
         42,
         requestOf({{"requestKey", QString()}, {"folder", QStringLiteral("N")}}),
         false,
         false,
         {}},
        {"43All", 43, requestOf({{"requestKey", k}, {"id", i}, {"folderid", f}}), true, true,
         requestOf({{"requestKey", k},
                    {"data", true},
                    {"folderid", f},
                    {"folder", QStringLiteral("Box")},
                    {"id", i}})},
        {"43NoFolderTakesItOut", 43, requestOf({{"requestKey", k}, {"id", i}}), true, true,
         requestOf({{"data", true}, {"folderid", QString()}, {"id", i}})},
        {"43NoRequestKey", 43, requestOf({{"id", i}, {"folderid", f}}), true, true,
         requestOf({{"requestKey", QString()}, {"data", true}})},
        {"43NoId", 43, requestOf({{"requestKey", k}, {"folderid", f}}), false, false, {}},
        {"43EmptyId",
         43,
         requestOf({{"requestKey", k}, {"id", QString()}, {"folderid", f}}),
         false,
         false,
         {}},
        {"45All", 45, requestOf({{"requestKey", k}, {"folderid", f}, {"folder", QStringLiteral("Crate")}}),
         true, true,
         requestOf(
             {{"requestKey", k}, {"data", true}, {"folderid", f}, {"folder", QStringLiteral("Crate")}})},
        {"45NoName", 45, requestOf({{"requestKey", k}, {"folderid", f}}), false, false, {}},
        {"45NoFolder",
         45,
         requestOf({{"requestKey", k}, {"folder", QStringLiteral("Crate")}}),
         false,
         false,
         {}},
        {"45NoRequestKey",
         45,
         requestOf({{"folderid", f}, {"folder", QStringLiteral("Crate")}}),
         false,
         false,
         {}},
        {"46All", 46, requestOf({{"requestKey", k}}), true, false, requestOf({{"requestKey", k}})},
        {"46NoRequestKey", 46, requestOf({{"sortName", true}}), false, false, {}},
        {"48All", 48, requestOf({{"requestKey", k}, {"folderid", f}, {"extend", QStringLiteral("x")}}), true,
         false, requestOf({{"requestKey", k}, {"data", true}, {"folderid", f}})},
        {"48NoExtend", 48, requestOf({{"requestKey", k}, {"folderid", f}}), true, false,
         requestOf({{"requestKey", k}, {"data", true}})},
        {"48NoFolder", 48, requestOf({{"requestKey", k}}), false, false, {}},
        {"48NoRequestKey",
         48,
         requestOf({{"folderid", f}, {"extend", QStringLiteral("x")}}),
         false,
         false,
         {}},
        {"44NoRequestKey", 44, requestOf({{"folderid", f}}), false, false, {}},
        {"44NoFolder", 44, requestOf({{"requestKey", k}}), false, false, {}},
        {"44UnknownFolder", 44, requestOf({{"requestKey", k}, {"folderid", none}}), true, false,
         requestOf({{"requestKey", k}, {"state", false}, {"deleteCount", 0}, {"deleteFile", false}})},
        {"44All", 44, requestOf({{"requestKey", k}, {"folderid", f}, {"deleteFile", false}}), true, false,
         requestOf({{"requestKey", k}, {"state", true}, {"folderid", f}, {"deleteFile", false}})},
    };
    // Only a value that is a placeholder as a whole is replaced; "$F" inside a longer text would
    // stay as it is. Numbers and booleans match neither placeholder and pass through with their
    // own type, which the comparison of the variants relies on.
    const auto resolve = [&](const QVariant &value) -> QVariant {
        if (value.toString() == f)
            return folderId;
        if (value.toString() == i)
            return item;
        return value;
    };
    for (const KeyCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        QVariantMap request;
        for (auto it = entry.request.cbegin(); it != entry.request.cend(); ++it)
            request.insert(it.key(), resolve(it.value()));
        // Taken anew for each case, as several cases send the same command and their earlier
        // answers are still in the list.
        const int before = received(entry.command).size();
        sendBase64Json(entry.command, request);
        if (!entry.answered) {
            // The whole wait has to pass before the next case starts. Otherwise a late answer to
            // this one could be taken for the answer to the next case with the same command.
            EXPECT_FALSE(
                testsupport::waitUntil([&] { return received(entry.command).size() > before; }, 300));
            continue;
        }
        const PageMessage message = waitFor(entry.command, before);
        const QVariantMap answer = entry.base64 ? message.base64Json() : message.json();
        // The text is also decoded in the way the case does not name, and that must give an empty
        // map. This pins the encoding itself, not just the contents, since the page has to know
        // beforehand which of the two to expect.
        EXPECT_TRUE((entry.base64 ? message.json() : message.base64Json()).isEmpty()) << "the other encoding";
        // Only the listed keys are compared, so further keys in an answer go unnoticed here. Tests
        // that compare a whole map cover those.
        for (auto it = entry.expected.cbegin(); it != entry.expected.cend(); ++it)
            EXPECT_EQ(answer.value(it.key()), resolve(it.value())) << it.key().toStdString();
    }
}

// ---- Command 42 ----

TEST_F(FolderCommandsTest, ANewFolderHasItsEntryAmongTheItems)
{
    signIn(QLatin1String(kUser));
    const QVariantMap answer = ask(
        42, requestOf({{"requestKey", QStringLiteral("k")}, {"folder", QStringLiteral("Docs")}, {"type", 3}}),
        true);
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QStringLiteral("k"));
    EXPECT_TRUE(answer.value(QStringLiteral("state")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("theme")).toInt(), 3);
    EXPECT_EQ(answer.value(QStringLiteral("count")).toInt(), 0);
    const QString id = answer.value(QStringLiteral("folderid")).toString();
    // A folder is stored twice in the history: as a folder row and as an item whose md5 is the
    // folder id. The second one lets it appear among the items, so the two must agree in name and,
    // at creation, in time.
    const KxMultiItemData entry = historyRow(id);
    EXPECT_EQ(entry.md5, id);
    EXPECT_EQ(entry.type, 0x100);
    EXPECT_EQ(entry.showstate, 1);
    EXPECT_EQ(entry.realText, QStringLiteral("Docs"));
    EXPECT_EQ(entry.time, answer.value(QStringLiteral("timestamp")).toLongLong());
    EXPECT_TRUE(favourites()->isFolderExist(id));
    // Equality with a list of one also proves that nothing else was announced, such as a second
    // signal for the folder's entry.
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("addFolder:") + id});
}

// Adding a folder while signed out is not announced. Filing, renaming and deleting do not share
// this rule: other tests here run them without a user and still expect their signals.
TEST_F(FolderCommandsTest, WithoutALoginANewFolderIsTheHistorysAlone)
{
    const QVariantMap answer =
        ask(42, requestOf({{"requestKey", QStringLiteral("k")}, {"folder", QStringLiteral("Local")}}), true);
    EXPECT_TRUE(answer.value(QStringLiteral("state")).toBool());
    EXPECT_EQ(historyFolder(answer.value(QStringLiteral("folderid")).toString()).folder,
              QStringLiteral("Local"));
    EXPECT_TRUE(m_heard.isEmpty()) << "nothing for the cloud";
}

TEST_F(FolderCommandsTest, ANewFolderNeedsANameAndARequestKey)
{
    EXPECT_TRUE(ask(42, requestOf({{"folder", QStringLiteral("Docs")}}), true).isEmpty());
    const QVariantMap answer =
        ask(42, requestOf({{"requestKey", QStringLiteral("k")}, {"folder", QString()}}), true);
    // Comparing the whole map shows that the refusal does not carry the request key back, though
    // the request had one. The page cannot match this answer by key.
    EXPECT_EQ(answer, (requestOf({{"state", false}, {"error", QStringLiteral("empty folderName")}})));
    // Checked after both refusals, so neither the silent one nor the one with an error may have
    // left a folder behind.
    EXPECT_TRUE(historyFolderIds().isEmpty());
}

// ---- Command 43 ----

TEST_F(FolderCommandsTest, FilingTakesTheKnownItemsOnlyAndTellsWithTheRequestText)
{
    signIn(QLatin1String(kUser));
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString b = addHistoryItem(QStringLiteral("b"), kDay0 + 1);
    const QString unknown = md5Of(QStringLiteral("not in the history"));
    // Drops whatever the setup caused to be heard, so that the equality further down counts the
    // filing alone.
    m_heard.clear();

    // Four kinds of piece in one text: known items, an empty piece from the double separator, a
    // well-formed md5 the history lacks, and something that is no md5. For a;;unknown;b;../x the
    // answer must name a;b, and one bad piece must not stop the others.
    const QString ids = a + QStringLiteral(";;") + unknown + QLatin1Char(';') + b + QStringLiteral(";../x");
    QVariantMap answer =
        ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", ids}, {"folderid", folderId}}), true);
    EXPECT_TRUE(answer.value(QStringLiteral("data")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("id")).toString(), a + QLatin1Char(';') + b);
    EXPECT_EQ(answer.value(QStringLiteral("folder")).toString(), QStringLiteral("Box"));
    EXPECT_EQ(historyRow(a).folderid, folderId);
    // Filing changes showstate as well as the folder id. A fresh item has 2, as the refused filing
    // further down shows; filing makes it 3, and taking it out again leaves 1 instead of returning
    // to 2.
    EXPECT_EQ(historyRow(a).showstate, 3);
    EXPECT_EQ(historyRow(a).userid, QLatin1String(kUser));
    EXPECT_EQ(historyFolder(folderId).count, 2);
    QString mapped;
    // Both stores have to hold the filing. The mapping in the favourites matters later, because a
    // merge rebuilds the history's folders from there.
    ASSERT_TRUE(favourites()->getItemFolderId(b, mapped));
    EXPECT_EQ(mapped, folderId);
    // The signal passes on the request's text unchanged, unknown and malformed pieces included,
    // while the answer lists just the items that were filed. Whoever listens cannot take the
    // signal's ids as a list of filed items.
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("setFolder:") + ids});

    // Out of their folders again, with an empty folder id.
    answer = ask(43, requestOf({{"requestKey", QStringLiteral("k2")}, {"id", a + QStringLiteral(";;") + b}}),
                 true);
    EXPECT_TRUE(answer.value(QStringLiteral("data")).toBool());
    // No folder is involved when items are taken out, so the key is absent altogether instead of
    // being empty.
    EXPECT_FALSE(answer.contains(QStringLiteral("folder")));
    EXPECT_EQ(historyRow(a).folderid, QString());
    EXPECT_EQ(historyRow(a).showstate, 1);
    EXPECT_EQ(historyRow(b).showstate, 1);
    EXPECT_EQ(historyFolder(folderId).count, 0);
}

// The folder id and the md5 exist only once the test runs, so the cases hold functions. Each
// receives the valid value and returns what is sent in its place; returning it unchanged leaves
// that half of the request correct.
struct FilingRefusalCase
{
    const char *name;
    std::function<QString(const QString &folderId)> folderOf;
    std::function<QString(const QString &md5)> idsOf;
};

TEST_F(FolderCommandsTest, FilingThatFilesNothingAnswersFalseAndSaysNothingElse)
{
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    // Every case spoils one half of the request and keeps the other valid, so a refusal can be put
    // down to that half. The upper case md5 shows that ids are matched by case, and the last one
    // that a text shaped like a path is refused as a folder id.
    const FilingRefusalCase cases[] = {
        {"AnItemTheHistoryDoesNotHold", [](const QString &id) { return id; },
         [](const QString &) { return md5Of(QStringLiteral("unknown")); }},
        {"AnUpperCaseMd5", [](const QString &id) { return id; },
         [](const QString &md5) { return md5.toUpper(); }},
        {"AFolderTheHistoryDoesNotHold",
         [](const QString &) { return QStringLiteral("{12345678-1234-4234-8234-123456789abc}"); },
         [](const QString &md5) { return md5; }},
        {"AFolderIdThatIsNoFolderId", [](const QString &) { return QStringLiteral("../../folder"); },
         [](const QString &md5) { return md5; }},
    };
    m_heard.clear();
    for (const FilingRefusalCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        const QVariantMap answer = ask(43,
                                       requestOf({{"requestKey", QStringLiteral("k")},
                                                  {"id", entry.idsOf(item)},
                                                  {"folderid", entry.folderOf(folderId)}}),
                                       true);
        EXPECT_FALSE(answer.value(QStringLiteral("data")).toBool());
        // The id key appears only when something was filed, so its absence goes together with data
        // being false.
        EXPECT_FALSE(answer.contains(QStringLiteral("id")));
        // Looks at the real item even in the case that asked for another one, to show that no
        // refusal filed it by accident.
        EXPECT_EQ(historyRow(item).folderid, QString());
    }
    EXPECT_TRUE(m_heard.isEmpty());
    EXPECT_TRUE(
        ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"folderid", folderId}}), true).isEmpty())
        << "no id, no answer";
}

TEST_F(FolderCommandsTest, FilingFromTheCaptureSendsNoAnswerButTellsTheCloud)
{
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    m_heard.clear();
    // Calls the manager directly with plain JSON text, without the page and without a request key.
    // The notify value of false holds back the answer to the page but not the signal, so the cloud
    // side still learns of the filing.
    manager()->setItemFolderRequest(
        jsonText(requestOf({{"folderid", folderId}, {"id", item}, {"notify", false}})));
    EXPECT_TRUE(noneArrives(43));
    EXPECT_EQ(historyRow(item).folderid, folderId);
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("setFolder:") + item});
}

TEST_F(FolderCommandsTest, FilingTheFavouritesRefuseLeavesTheHistoryAsItWas)
{
    signIn(QLatin1String(kUser));
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    {
        // The trigger goes into the database of the signed-in user, so the directory must be that
        // of the same user. SQLite keeps a trigger in the schema, which makes it hold for the
        // manager's connection too. RAISE(ABORT) fails the insert and undoes that statement. The
        // block ends the life of the raw object before the command is sent.
        RawSqlite raw(getUserCollectDir(QLatin1String(kUser)) + QStringLiteral("fabro_clipbrd.db"));
        raw.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON foldermapstorage_v0 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    m_heard.clear();
    const QVariantMap answer =
        ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"folderid", folderId}}), true);
    EXPECT_FALSE(answer.value(QStringLiteral("data")).toBool());
    EXPECT_EQ(historyRow(item).folderid, QString());
    // Still the value of a fresh item. Had the history been written without being restored after
    // the refusal, this would be 3 and the folder's count 1.
    EXPECT_EQ(historyRow(item).showstate, 2);
    EXPECT_EQ(historyFolder(folderId).count, 0);
    EXPECT_TRUE(m_heard.isEmpty());
}

TEST_F(FolderCommandsTest, FilingTheHistoryRefusesIsUndoneInTheFavourites)
{
    signIn(QLatin1String(kUser));
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    {
        RawSqlite raw(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
        // Limited to updates that set folderid, so other writes to the items still work and the
        // failure hits the filing step alone. The favourites have no such trigger and accept their
        // half first.
        raw.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF folderid ON localstorage_v0 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    m_heard.clear();
    const QVariantMap answer =
        ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"folderid", folderId}}), true);
    EXPECT_FALSE(answer.value(QStringLiteral("data")).toBool());
    // Starts with a text that is neither empty nor an id, so that an output the call never wrote
    // cannot pass for the empty folder id expected below.
    QString mapped = QStringLiteral("unset");
    // The call must succeed and give an empty id. The undoing therefore leaves a mapping without a
    // folder in the favourites, and does not remove the record.
    ASSERT_TRUE(favourites()->getItemFolderId(item, mapped));
    EXPECT_EQ(mapped, QString()) << "the favourites took the item out again";
    EXPECT_EQ(historyRow(item).folderid, QString());
    EXPECT_TRUE(m_heard.isEmpty());
}

// ---- Command 44 ----

TEST_F(FolderCommandsTest, DeletingAFolderKeepsItsItemsOutOfAnyFolder)
{
    signIn(QLatin1String(kUser));
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    // The answer is not checked here, but a filing that failed would show below as a deleteCount
    // of 0 instead of 1.
    ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"folderid", folderId}}), true);
    m_heard.clear();

    const QVariantMap answer =
        ask(44, requestOf({{"requestKey", QStringLiteral("d")}, {"folderid", folderId}}), false);
    // The request had no deleteFile key, so false is what its absence means. deleteCount is still
    // 1: it counts the items that were in the folder, even when they are only released from it and
    // not deleted.
    EXPECT_EQ(answer, (requestOf({{"requestKey", QStringLiteral("d")},
                                  {"folderid", folderId},
                                  {"deleteFile", false},
                                  {"deleteCount", 1},
                                  {"state", true}})));
    EXPECT_FALSE(history()->isFolderExist(folderId));
    EXPECT_FALSE(history()->isItemExist(folderId)) << "the entry goes";
    EXPECT_EQ(historyRow(item).folderid, QString());
    // The released item ends in the same state as one taken out with command 43, folder id empty
    // and showstate 1.
    EXPECT_EQ(historyRow(item).showstate, 1);
    EXPECT_TRUE(hasItemFolder(item));
    EXPECT_FALSE(favourites()->isFolderExist(folderId));
    // Both stores remember the deletion after the folder itself is gone. The merge consults the
    // record in the favourites when a row for this folder comes in again.
    EXPECT_TRUE(favourites()->isFolderDeleteRecordExist(folderId));
    QVariantMap tombstones;
    ASSERT_TRUE(history()->queryDeleteRecords(QString(), tombstones));
    EXPECT_EQ(tombstones.value(QStringLiteral("data")).toList().size(), 1);
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("deleteFolder:") + folderId});
}

TEST_F(FolderCommandsTest, DeletingAFolderWithItsFilesDeletesEveryItemOfIt)
{
    const QString folderId = createFolder(QStringLiteral("Big"));
    QStringList items;
    QString ids;
    for (int i = 0; i < 45; ++i) {
        items << addHistoryItem(QStringLiteral("filed %1").arg(i), kDay0 + i);
        // Leaves a separator at the end and with it an empty last piece, which filing passes over
        // just as it does a double one.
        ids += items.last() + QLatin1Char(';');
    }
    // Never filed, so it must outlive the deletion. It would be lost if the command deleted by
    // anything wider than membership of the folder.
    const QString outside = addHistoryItem(QStringLiteral("outside"), kDay0 - 1);
    ASSERT_TRUE(
        ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", ids}, {"folderid", folderId}}), true)
            .value(QStringLiteral("data"))
            .toBool());
    m_heard.clear();

    const QVariantMap answer = ask(
        44, requestOf({{"requestKey", QStringLiteral("d")}, {"folderid", folderId}, {"deleteFile", true}}),
        false);
    EXPECT_TRUE(answer.value(QStringLiteral("state")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("deleteCount")).toInt(), 45);
    EXPECT_TRUE(answer.value(QStringLiteral("deleteFile")).toBool());
    for (const QString &md5 : items) {
        EXPECT_FALSE(history()->isItemExist(md5));
        EXPECT_FALSE(hasItemFolder(md5));
    }
    EXPECT_TRUE(history()->isItemExist(outside));
    // The page learns of the deleted items through the single answer to 44 and its count, not
    // through a message for each of them.
    EXPECT_TRUE(received(6).isEmpty()) << "no message 6 for the folder's items";
    // 45 signals for the items and one for the folder. The folder's must come last, so a listener
    // hears of the items before the folder that held them is announced as gone.
    EXPECT_EQ(m_heard.size(), 46);
    EXPECT_EQ(m_heard.last(), QStringLiteral("deleteFolder:") + folderId);
}

TEST_F(FolderCommandsTest, DeletingAFolderThatIsNotThereOrMissingKeys)
{
    const QVariantMap expected =
        requestOf({{"requestKey", QStringLiteral("d")},
                   {"folderid", QStringLiteral("{12345678-1234-4234-8234-123456789abc}")},
                   {"deleteFile", false},
                   {"deleteCount", 0},
                   {"state", false}});
    // An unknown folder still gets a complete answer, with its id repeated and state false, so the
    // page can match it. Silence is kept for requests that lack a key, as the next two show.
    EXPECT_EQ(ask(44,
                  requestOf({{"requestKey", QStringLiteral("d")},
                             {"folderid", expected.value(QStringLiteral("folderid"))}}),
                  false),
              expected);
    EXPECT_TRUE(
        ask(44, requestOf({{"folderid", expected.value(QStringLiteral("folderid"))}}), false).isEmpty());
    EXPECT_TRUE(ask(44, requestOf({{"requestKey", QStringLiteral("d")}}), false).isEmpty());
}

// The folder exists in the history only, while a signed-in user brings the favourites into play,
// and they do not know it. The refusal has to be found before the first item is deleted, since
// deleteFile is true and items already removed could not be brought back by a later failure.
TEST_F(FolderCommandsTest, ADeletionTheFavouritesWouldRefuseDeletesNothing)
{
    signIn(QLatin1String(kUser));
    const QString folderId = historyOnlyFolder(QStringLiteral("Local"), kDay0);
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    // Set in the history directly, so the favourites know neither the folder nor the item's place
    // in it.
    ASSERT_TRUE(history()->setItemFolder(item, folderId));
    const QVariantMap answer = ask(
        44, requestOf({{"requestKey", QStringLiteral("d")}, {"folderid", folderId}, {"deleteFile", true}}),
        false);
    EXPECT_FALSE(answer.value(QStringLiteral("state")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("deleteCount")).toInt(), 0);
    EXPECT_TRUE(history()->isFolderExist(folderId));
    EXPECT_TRUE(history()->isItemExist(item));
    EXPECT_TRUE(hasItemFolder(item));
    EXPECT_TRUE(m_heard.isEmpty());
}

// ---- Commands 45 and 48 ----

TEST_F(FolderCommandsTest, RenamingChangesBothStoresAndTheEntry)
{
    signIn(QLatin1String(kUser));
    const QString folderId = createFolder(QStringLiteral("Old"));
    m_heard.clear();
    const QVariantMap answer = ask(
        45,
        requestOf(
            {{"requestKey", QStringLiteral("r")}, {"folderid", folderId}, {"folder", QStringLiteral("New")}}),
        true);
    EXPECT_EQ(answer, (requestOf({{"requestKey", QStringLiteral("r")},
                                  {"data", true},
                                  {"folderid", folderId},
                                  {"folder", QStringLiteral("New")}})));
    // The name is held in three places: the folder row of the history, the text of its entry among
    // the items, and the folder row of the favourites. A rename that skipped one would show
    // different names depending on which list is read.
    EXPECT_EQ(historyFolder(folderId).folder, QStringLiteral("New"));
    EXPECT_EQ(historyRow(folderId).realText, QStringLiteral("New"));
    KxFolderData stored;
    ASSERT_TRUE(favourites()->getFolder(folderId, &stored));
    EXPECT_EQ(stored.folder, QStringLiteral("New"));
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("renameFolder:") + folderId});
}

// A rename of an unknown folder is met with silence, like an absent key or an empty name. Command
// 48 behaves differently and answers for a folder it cannot find.
TEST_F(FolderCommandsTest, RenamingWithoutItsKeysOrFolderAnswersNothing)
{
    const QString folderId = createFolder(QStringLiteral("Old"));
    const QVariantMap cases[] = {
        requestOf({{"folderid", folderId}, {"folder", QStringLiteral("New")}}),
        requestOf({{"requestKey", QStringLiteral("r")}, {"folder", QStringLiteral("New")}}),
        requestOf({{"requestKey", QStringLiteral("r")}, {"folderid", folderId}, {"folder", QString()}}),
        requestOf({{"requestKey", QStringLiteral("r")},
                   {"folderid", QStringLiteral("{12345678-1234-4234-8234-123456789abc}")},
                   {"folder", QStringLiteral("New")}}),
    };
    for (const QVariantMap &request : cases)
        EXPECT_TRUE(ask(45, request, true).isEmpty()) << jsonText(request).toStdString();
    EXPECT_EQ(historyFolder(folderId).folder, QStringLiteral("Old"));
}

// Signed in, a change has to succeed in the favourites or not happen at all. Command 45 then
// answers with false and no folder id, command 48 with a message and the id, and the history keeps
// its old name and extend text in both cases.
TEST_F(FolderCommandsTest, AFolderTheFavouritesLackIsNeitherRenamedNorDescribed)
{
    signIn(QLatin1String(kUser));
    const QString folderId = historyOnlyFolder(QStringLiteral("Local"), kDay0);
    QVariantMap answer = ask(
        45,
        requestOf(
            {{"requestKey", QStringLiteral("r")}, {"folderid", folderId}, {"folder", QStringLiteral("New")}}),
        true);
    EXPECT_EQ(answer, (requestOf({{"requestKey", QStringLiteral("r")}, {"data", false}})));
    EXPECT_EQ(historyFolder(folderId).folder, QStringLiteral("Local"));

    answer = ask(
        48,
        requestOf(
            {{"requestKey", QStringLiteral("e")}, {"folderid", folderId}, {"extend", QStringLiteral("x")}}),
        false);
    EXPECT_EQ(answer, (requestOf({{"requestKey", QStringLiteral("e")},
                                  {"data", false},
                                  {"message", QStringLiteral("update extendInfo failed")},
                                  {"folderid", folderId}})));
    EXPECT_EQ(historyFolder(folderId).extend, QString());
    EXPECT_TRUE(m_heard.isEmpty());

    // Signed out, the history alone takes the change.
    signOut();
    // The same request as before, now accepted, because without a user the favourites are not
    // asked. This shows that the earlier refusal came from the signed-in state and not from the
    // folder itself.
    answer = ask(
        45,
        requestOf(
            {{"requestKey", QStringLiteral("r")}, {"folderid", folderId}, {"folder", QStringLiteral("New")}}),
        true);
    EXPECT_TRUE(answer.value(QStringLiteral("data")).toBool());
    EXPECT_EQ(historyFolder(folderId).folder, QStringLiteral("New"));
    // m_heard was seen empty just before signing out, so this one line comes from the accepted
    // rename. Unlike adding, renaming is announced even while nobody is signed in.
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("renameFolder:") + folderId});
}

TEST_F(FolderCommandsTest, TheExtendTextMovesTheFolderToNow)
{
    signIn(QLatin1String(kUser));
    const QString folderId = createFolder(QStringLiteral("Box"));
    // Moves the entry into the past first. Straight after creation its time could equal the time
    // of the command, and the check for a greater time would then prove nothing.
    KxMultiItemData entry = historyRow(folderId);
    entry.time = kDay0;
    ASSERT_TRUE(history()->update(folderId, &entry));
    m_heard.clear();

    const QVariantMap answer = ask(48,
                                   requestOf({{"requestKey", QStringLiteral("e")},
                                              {"folderid", folderId},
                                              {"extend", QStringLiteral("{\"c\":2}")}}),
                                   false);
    EXPECT_EQ(answer,
              (requestOf({{"requestKey", QStringLiteral("e")}, {"data", true}, {"folderid", folderId}})));
    EXPECT_EQ(historyFolder(folderId).extend, QStringLiteral("{\"c\":2}"));
    // The time that changes is the one of the folder's entry among the items, so a folder whose
    // extend text is set moves up in lists ordered by that time.
    EXPECT_GT(historyRow(folderId).time, kDay0);
    KxFolderData stored;
    ASSERT_TRUE(favourites()->getFolder(folderId, &stored));
    EXPECT_EQ(stored.extend, QStringLiteral("{\"c\":2}"));
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("setFolderExtend:") + folderId});

    // An empty text is allowed and changes nothing.
    EXPECT_TRUE(ask(48, requestOf({{"requestKey", QStringLiteral("e")}, {"folderid", folderId}}), false)
                    .value(QStringLiteral("data"))
                    .toBool());
    // The second request had no extend key and was answered with data true, yet the old text
    // stays. True therefore does not mean that something was written, and this command cannot be
    // used to clear the text.
    EXPECT_EQ(historyFolder(folderId).extend, QStringLiteral("{\"c\":2}"));
}

// A well-formed id without a folder and a text that is no id get the same answer. It comes without
// the request key, so the page has to match it by folder id. The message differs from the one for
// a folder the history has but the favourites refuse to change.
TEST_F(FolderCommandsTest, TheExtendOfAnUnknownFolderSaysSoWithoutTheRequestKey)
{
    for (const QString &id :
         {QStringLiteral("{12345678-1234-4234-8234-123456789abc}"), QStringLiteral("no-id")}) {
        const QVariantMap answer =
            ask(48,
                requestOf(
                    {{"requestKey", QStringLiteral("e")}, {"folderid", id}, {"extend", QStringLiteral("x")}}),
                false);
        EXPECT_EQ(answer, (requestOf({{"data", false},
                                      {"message", QStringLiteral("folderId not exists")},
                                      {"folderid", id}})));
    }
    EXPECT_TRUE(ask(48, requestOf({{"folderid", QStringLiteral("x")}}), false).isEmpty());
}

// ---- Command 46 ----

QStringList namesOf(const QVariantMap &answer)
{
    // The list is wrapped twice. The answer is plain JSON, its data is base64 of a second JSON
    // text, and the rows are under data inside that one.
    const QVariantMap inner = JsonHelper::convertByteArrayToQJson(
                                  QByteArray::fromBase64(answer.value(QStringLiteral("data")).toByteArray()))
                                  .toVariantMap();
    // Kept in the order of the answer, unlike historyFolderIds, since the order is what the caller
    // checks.
    QStringList names;
    for (const QVariant &row : inner.value(QStringLiteral("data")).toList())
        names << row.toMap().value(QStringLiteral("folder")).toString();
    return names;
}

TEST_F(FolderCommandsTest, TheFolderListSortsByNameCjkFirstOrNewestFirst)
{
    const QStringList names = {QStringLiteral("beta"), QStringLiteral("\u4e2d\u6587"),
                               QStringLiteral("Alpha"), QStringLiteral("z\u4e2d"),
                               QStringLiteral("\u00e9t\u00e9")};
    qint64 time = kDay0;
    for (const QString &name : names) {
        const QString id = createFolder(name);
        KxMultiItemData entry = historyRow(id);
        // Folders created one after another could have nearly equal times, so each entry gets its
        // own: beta kDay0, then steps of 1000 up to kDay0 + 4000 for the last name. The order by
        // time is then the reverse of the order of creation.
        entry.time = time;
        time += 1000;
        ASSERT_TRUE(history()->update(id, &entry));
    }
    const QString withoutEntry = QStringLiteral("{00000000-0000-4000-8000-000000000001}");
    // A folder without an entry among the items. The list has to fall back on the folder's own
    // timestamp for it, and kDay0 + 100000 puts it ahead of the entries, the newest of which is at
    // kDay0 + 4000.
    KxFolderData bare;
    bare.folderid = withoutEntry;
    bare.folder = QStringLiteral("Bare");
    bare.type = 7;
    bare.timestamp = kDay0 + 100000;
    ASSERT_TRUE(history()->addFolder(bare));

    // No sortName is sent, which means sorting by name; only an explicit false gives the newest
    // first.
    const QVariantMap byName = ask(46, requestOf({{"requestKey", QStringLiteral("n")}}), false);
    EXPECT_EQ(byName.value(QStringLiteral("requestKey")).toString(), QStringLiteral("n"));
    EXPECT_EQ(namesOf(byName),
              (QStringList{QStringLiteral("\u4e2d\u6587"), QStringLiteral("z\u4e2d"), QStringLiteral("Alpha"),
                           QStringLiteral("Bare"), QStringLiteral("beta"), QStringLiteral("\u00e9t\u00e9")}));

    const QVariantMap byTime =
        ask(46, requestOf({{"requestKey", QStringLiteral("t")}, {"sortName", false}}), false);
    EXPECT_EQ(namesOf(byTime),
              (QStringList{QStringLiteral("Bare"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("z\u4e2d"),
                           QStringLiteral("Alpha"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("beta")}));

    const QVariantMap inner = JsonHelper::convertByteArrayToQJson(
                                  QByteArray::fromBase64(byTime.value(QStringLiteral("data")).toByteArray()))
                                  .toVariantMap();
    const QVariantMap first = inner.value(QStringLiteral("data")).toList().first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("type")).toInt(), 7) << "a folder without entry keeps its type";
    EXPECT_FALSE(first.contains(QStringLiteral("theme")));
    EXPECT_FALSE(first.contains(QStringLiteral("preview")));
    const QVariantMap second = inner.value(QStringLiteral("data")).toList().at(1).toMap();
    // The timestamp shown is the one written into the entry above, so for a folder with an entry
    // the list reports the entry's time. Such a row has theme and preview but no type, while the
    // bare folder has type alone.
    EXPECT_EQ(second.value(QStringLiteral("timestamp")).toLongLong(), kDay0 + 4000);
    EXPECT_TRUE(second.contains(QStringLiteral("theme")));
    EXPECT_TRUE(second.contains(QStringLiteral("preview")));
    EXPECT_FALSE(second.contains(QStringLiteral("type")));
    EXPECT_TRUE(ask(46, requestOf({{"sortName", false}}), false).isEmpty()) << "no request key, no answer";
}

// ---- The merge ----

class MergeCollectFoldersTest : public FolderCommandsTest
{
};

// Empty texts bring in no rows but still start the rebuild. The favourites decide the result: a
// folder known only to the history disappears together with its entry, while a shared one is set
// up again with its items.
TEST_F(MergeCollectFoldersTest, TwoEmptyTextsRebuildTheHistorysFoldersFromTheFavourites)
{
    signIn(QLatin1String(kUser));
    const QString shared = createFolder(QStringLiteral("Shared"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"folderid", shared}}), true);
    const QString local = historyOnlyFolder(QStringLiteral("Local"), kDay0);

    manager()->mergeCollectFolders(QString(), QString());
    EXPECT_EQ(historyFolderIds(), QStringList{shared});
    EXPECT_FALSE(history()->isItemExist(local));
    // The rebuilt folder has its entry back and its item in it.
    EXPECT_EQ(historyRow(shared).type, 0x100);
    EXPECT_EQ(historyRow(shared).realText, QStringLiteral("Shared"));
    EXPECT_EQ(historyRow(item).folderid, shared);
    // The count has to be right after the rebuild too: the item was taken out of its folder and
    // put back, and must be counted once.
    EXPECT_EQ(historyFolder(shared).count, 1);

    // Asks for the list as the page would, so the rebuild is checked through the command as well
    // as in the store. A surviving entry of the local folder would make a second row.
    sendBase64Json(9, requestOf({{"requestKey", QStringLiteral("l")}, {"showstate", 1}}));
    const QVariantList rows = waitFor(9).json().value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toMap().value(QStringLiteral("folderid")).toString(), shared);
}

// Without a user the history holds the only copy of its folders, so a rebuild from the favourites
// would lose them. The merge must leave them alone here.
TEST_F(MergeCollectFoldersTest, WhileNobodyIsSignedInTheHistoryKeepsItsFolders)
{
    const QString local = createFolder(QStringLiteral("Local"));
    manager()->mergeCollectFolders(QString(), QString());
    EXPECT_EQ(historyFolderIds(), QStringList{local});
    EXPECT_TRUE(history()->isItemExist(local));
}

// An absent favourites manager is not the same as nobody being signed in. In the test above the
// manager exists and the folders stay; here it is gone and the history ends up with none.
TEST_F(MergeCollectFoldersTest, WithoutTheFavouritesManagerTheHistoryLosesItsFolders)
{
    createFolder(QStringLiteral("Local"));
    delete favourites();
    manager()->mergeCollectFolders(QString(), QString());
    EXPECT_TRUE(historyFolderIds().isEmpty());
}

TEST_F(MergeCollectFoldersTest, RowsComeInUnlessAFolderTombstoneOrNothingNewSaysOtherwise)
{
    signIn(QLatin1String(kUser));
    const QString deleted = createFolder(QStringLiteral("Deleted"));
    const QString kept = createFolder(QStringLiteral("Kept"));
    const QString renamed = createFolder(QStringLiteral("Before"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    ASSERT_TRUE(ask(44, requestOf({{"requestKey", QStringLiteral("d")}, {"folderid", deleted}}), false)
                    .value(QStringLiteral("state"))
                    .toBool());
    // Makes sure the record of the deletion exists. Without it the row for this folder would not
    // test the tombstone at all.
    ASSERT_TRUE(favourites()->isFolderDeleteRecordExist(deleted));
    // The deleted folder comes back under a name of its own, tombstone and
    // all: a folder the favourites lack is always taken.
    KxFolderData back;
    // Put into the favourites alone, because a row for a folder they lack would be taken in spite
    // of the tombstone. The history gets this folder later, through the rebuild.
    back.folderid = deleted;
    back.folder = QStringLiteral("Back");
    back.timestamp = kDay0;
    ASSERT_TRUE(favourites()->addFolder(back));
    KxFolderData keptBefore;
    // Read back so that the row for this folder can repeat the stored name, time and extend text
    // exactly. That makes it the case in which the merge finds nothing new.
    ASSERT_TRUE(favourites()->getFolder(kept, &keptBefore));

    // The timestamp travels as text, not as a number, and must come out as a number again: the row
    // with kDay0 + 7 is compared as such below.
    const auto row = [](const QString &id, const QString &name, qint64 time, const QString &extend) {
        return QVariant(requestOf({{"folderid", id},
                                   {"folder", name},
                                   {"timestamp", QString::number(time)},
                                   {"extend", extend},
                                   {"type", 2}}));
    };
    const QString brandNew = QStringLiteral("{00000000-0000-4000-8000-00000000000b}");
    QVariantMap folders;
    // One row for each outcome: a folder with a tombstone, one without any change, one with new
    // values, one the favourites lack, and one without an id. The first is newer than the local
    // copy, kDay0 + 5 against kDay0, so it is the tombstone and not the time that holds it back.
    folders.insert(QStringLiteral("data"),
                   QVariantList{row(deleted, QStringLiteral("Cloud name"), kDay0 + 5, QString()),
                                row(kept, keptBefore.folder, keptBefore.timestamp, keptBefore.extend),
                                row(renamed, QStringLiteral("After"), kDay0 + 7, QStringLiteral("{\"e\":1}")),
                                row(brandNew, QStringLiteral("New"), kDay0 + 9, QString()),
                                row(QString(), QStringLiteral("No id"), kDay0, QString())});
    QVariantMap maps;
    // The item goes into a folder that arrives in the same merge, so the folders have to be taken
    // in before the mappings are of use to the history. The second mapping names no item and
    // points to an existing folder.
    maps.insert(QStringLiteral("data"), QVariantList{requestOf({{"id", item}, {"folderid", brandNew}}),
                                                     requestOf({{"id", QString()}, {"folderid", kept}})});
    manager()->mergeCollectFolders(jsonText(folders), jsonText(maps));

    KxFolderData stored;
    ASSERT_TRUE(favourites()->getFolder(deleted, &stored));
    EXPECT_EQ(stored.folder, QStringLiteral("Back")) << "the tombstone keeps the local state";
    ASSERT_TRUE(favourites()->getFolder(renamed, &stored));
    EXPECT_EQ(stored.folder, QStringLiteral("After"));
    EXPECT_EQ(stored.timestamp, kDay0 + 7);
    EXPECT_EQ(stored.extend, QStringLiteral("{\"e\":1}"));
    ASSERT_TRUE(favourites()->getFolder(brandNew, &stored));
    EXPECT_EQ(stored.folder, QStringLiteral("New"));
    QString mapped;
    ASSERT_TRUE(favourites()->getItemFolderId(item, mapped));
    EXPECT_EQ(mapped, brandNew);
    QVariantMap all;
    ASSERT_TRUE(favourites()->queryFolders(QString(), all));
    // The four are the deleted one that came back, the unchanged one, the renamed one and the new
    // one. A folder made from the row without an id would raise the number to 5.
    EXPECT_EQ(all.value(QStringLiteral("totalCnt")).toInt(), 4) << "no folder made of a row without id";

    // The history follows the favourites.
    QStringList expected = {deleted, kept, renamed, brandNew};
    expected.sort();
    EXPECT_EQ(historyFolderIds(), expected);
    EXPECT_EQ(historyFolder(renamed).folder, QStringLiteral("After"));
    // Filed through the mapping text alone, as no command 43 was sent for this item in the test.
    EXPECT_EQ(historyRow(item).folderid, brandNew);
    EXPECT_EQ(historyRow(brandNew).realText, QStringLiteral("New"));
}

TEST_F(MergeCollectFoldersTest, ARebuildThatFailsPutsTheHistorysFoldersBack)
{
    signIn(QLatin1String(kUser));
    const QString shared = createFolder(QStringLiteral("Shared"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"folderid", shared}}), true);
    // A folder of the favourites that cannot go into the history.
    const QString cloud = QStringLiteral("{00000000-0000-4000-8000-0000000000cc}");
    {
        // The condition on the id limits the refusal to this one folder. A trigger on every insert
        // would also stop the old folders from being put back, and the restoring could not be
        // seen.
        RawSqlite raw(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
        raw.exec(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON folderstorage_v0 WHEN NEW.folderid = '%1' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(cloud));
    }
    KxFolderData folder;
    folder.folderid = cloud;
    folder.folder = QStringLiteral("Cloud");
    // Added after the trigger and to the favourites only, so the first attempt to bring it into
    // the history is made by the rebuild.
    ASSERT_TRUE(favourites()->addFolder(folder));

    manager()->mergeCollectFolders(QString(), QString());
    // The rebuild works as a whole or not at all: one refused folder brings back the earlier state
    // instead of leaving the history with the part that had succeeded.
    EXPECT_EQ(historyFolderIds(), QStringList{shared});
    EXPECT_EQ(historyRow(shared).type, 0x100);
    EXPECT_FALSE(history()->isItemExist(cloud)) << "no entry left of the failed insert";
    EXPECT_EQ(historyRow(item).folderid, shared);
    // Being in the right folder is not enough. The restored item must also have the showstate of a
    // filed one, not the 1 that taking an item out leaves.
    EXPECT_EQ(historyRow(item).showstate, 3);
    EXPECT_EQ(historyFolder(shared).count, 1);
    // mergeCollectFolders gives the test no result to check, so besides the restored rows the log
    // line is the sign that the rebuild was tried and failed, and was not simply skipped.
    EXPECT_TRUE(logText().contains(QStringLiteral("could not rebuild the history's folders")));
}

} // namespace
