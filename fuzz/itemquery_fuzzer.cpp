// The page's item-query JSON as the stores read it: the item query over the
// history (with its search index) and over the favourites, the folder, tag
// and tombstone queries, on stores that hold a few rows of each kind.
#include "fuzzsupport.h"

#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"
#include "kxstoragejson.h"

#include <QDir>
#include <QVariantMap>

namespace {

// Both stores are opened once and stay open for every input, so inputs query the same seeded rows.
clpbrd::KxLocalStorage *g_history = nullptr;
clpbrd::KxLocalFavoriteStorage *g_favourites = nullptr;

// Rows differ only in md5, type, text and source; the time and showstate are equal for all, so
// ordering by time meets ties.
clpbrd::KxMultiItemData item(const QString &md5, int type, const QString &realText, const QString &source)
{
    clpbrd::KxMultiItemData data;
    data.md5 = md5;
    data.type = type;
    data.content = realText;
    data.realText = realText;
    data.source = source;
    data.time = 1700000000000;
    data.showstate = 2;
    return data;
}

// Seeds either store through the base class. The folders go in first, so that "f1" exists when a
// row is assigned to it.
void fill(clpbrd::KxLocalStorage &store)
{
    // "f2" carries no time, so the folder rows start from both a complete and a partial entry.
    store.batchInsertFolders(QStringLiteral(
        R"({"data":[{"id":"f1","name":"Work","time":1700000000001},{"id":"f2","name":"Home"}]})"));
    // The types are 2, 4, 0x10000 and 3 (1 | 2), so one row combines two bits. Two rows have empty
    // text, and the last holds % and _, which SQL LIKE treats as wildcards.
    const clpbrd::KxMultiItemData rows[] = {
        item(QStringLiteral("0123456789abcdef0123456789abcdef"), 2, QStringLiteral("alpha beta gamma"),
             QStringLiteral("zolq.exe")),
        item(QStringLiteral("fedcba9876543210fedcba9876543210"), 4, QString(), QStringLiteral("qir.exe")),
        item(QStringLiteral("00112233445566778899aabbccddeeff"), 0x10000, QString(), QStringLiteral("x.exe")),
        item(QStringLiteral("ffeeddccbbaa99887766554433221100"), 1 | 2, QStringLiteral("%_ wild"),
             QStringLiteral("vyp.exe")),
    };
    for (const clpbrd::KxMultiItemData &row : rows)
        store.insert(row.md5, &row);
    // Just the first row gets a folder, leaving the other three without an assignment from here.
    store.setItemFolder(rows[0].md5, QStringLiteral("f1"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    // Requested once here, not per input: another call with "stores" would delete the database
    // files under the open stores.
    const QString folder = fuzzsupport::freshFolder(QStringLiteral("stores"));
    g_history = new clpbrd::KxLocalStorage;
    g_history->open(QDir(folder).filePath(QStringLiteral("clipbrd.db")));
    g_favourites = new clpbrd::KxLocalFavoriteStorage;
    g_favourites->open(QDir(folder).filePath(QStringLiteral("fabro_clipbrd.db")));
    // Without both databases the queries would exercise nothing useful, so setup stops the
    // process.
    if (!g_history->isOpened() || !g_favourites->isOpened())
        abort();
    fill(*g_history);
    fill(*g_favourites);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Malformed UTF-8 turns into replacement characters, so every input yields a string, and an
    // empty input an empty one.
    const QString condition = QString::fromUtf8(fuzzsupport::bytesOf(data, size));
    // The casts give both list elements one type, which the braced list needs for deduction.
    for (clpbrd::KxLocalStorage *store : {static_cast<clpbrd::KxLocalStorage *>(g_history),
                                          static_cast<clpbrd::KxLocalStorage *>(g_favourites)}) {
        QVariantMap answer;
        // Queried with a null user first and a named one next; clearing the answer in between
        // keeps one query's keys out of the following one.
        store->queryForUser(condition, answer, QString());
        answer.clear();
        store->queryForUser(condition, answer, QStringLiteral("user-1"));
        answer.clear();
        store->queryFolders(condition, answer);
        answer.clear();
        store->queryTags(condition, answer);
        answer.clear();
        store->queryDeleteRecords(condition, answer);
    }
    // Takes the text alone and no store, so once per input is enough.
    clpbrd::storagejson::readRequestKey(condition);
    return 0;
}
