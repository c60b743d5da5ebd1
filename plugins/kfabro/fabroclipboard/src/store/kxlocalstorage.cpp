#include "kxlocalstorage.h"

#include "itemfolders.h"
#include "kfabrologinmanager.h"
#include "kxstorageschema.h"


namespace clpbrd {

KxLocalStorage::KxLocalStorage() : m_db(std::make_unique<KDB>()) {}

KxLocalStorage::~KxLocalStorage()
{
    close();
}

QString KxLocalStorage::signedInUserId()
{
    return KFabroLoginManager::isLogined() ? currentUserId() : QString();
}

void KxLocalStorage::open(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto lock = lockStore();
    m_hasSearchIndex = false;
    m_rankInPlace = false;
    m_hasShortRuns = false;
    if (!m_db->open(path, true))
        return;
    prepareNewFile();
    runOperation(Access::Write, [this] { return upgradeSchema(); });
}

void KxLocalStorage::prepareNewFile()
{
    // A new file is made in UTF-8, which SQLite reads without converting (the
    // word search reads every real text); a file that exists keeps its
    // encoding, and SQLite reads either. The pragma is ignored once the file
    // has a schema.
    m_db->_tryExecDML(QStringLiteral("PRAGMA encoding = 'UTF-8'"));
}

bool KxLocalStorage::upgradeSchema()
{
    // Each test runs only after the one before succeeded, and nothing
    // changes unless all did: a schema that cannot be read is left alone
    // rather than half-migrated.
    bool hasItems = false, hasTombstones = false, hasTags = false, hasTagColumn = false;
    bool hasFolders = false, hasShapestag = false, hasShowstate = false, hasFolderid = false;
    bool hasUserid = false, hasExtend = false, hasFolderType = false, hasUsed = false;
    const bool tested =
        m_db->isTableExist(schema::kLocalStorage, hasItems) &&
        m_db->isTableExist(schema::kDeleteStorage, hasTombstones) &&
        m_db->isTableExist(schema::kLocalTagStorage, hasTags) &&
        m_db->isColumnExist(schema::kLocalStorage, QStringLiteral("tag"), hasTagColumn) &&
        m_db->isTableExist(schema::kFolderStorage, hasFolders) &&
        m_db->isColumnExist(schema::kLocalStorage, QStringLiteral("shapestag"), hasShapestag) &&
        m_db->isColumnExist(schema::kLocalStorage, QStringLiteral("showstate"), hasShowstate) &&
        m_db->isColumnExist(schema::kLocalStorage, QStringLiteral("folderid"), hasFolderid) &&
        m_db->isColumnExist(schema::kLocalStorage, QStringLiteral("userid"), hasUserid) &&
        m_db->isColumnExist(schema::kFolderStorage, QStringLiteral("extend"), hasExtend) &&
        m_db->isColumnExist(schema::kFolderStorage, QStringLiteral("type"), hasFolderType) &&
        m_db->isColumnExist(schema::kLocalStorage, QStringLiteral("used"), hasUsed);
    if (!tested)
        return false;

    // A failed create or add is ignored: the next step still runs.
    if (!hasTags)
        m_db->createTable(schema::kLocalTagStorage, schema::history::kLocalTagStorageColumns);
    if (!hasItems)
        m_db->createTable(schema::kLocalStorage, schema::history::kLocalStorageColumns);
    if (!hasTombstones && isLocal())
        m_db->createTable(schema::kDeleteStorage, schema::kDeleteStorageColumns);
    if (!hasFolders)
        m_db->createTable(schema::kFolderStorage, schema::history::kFolderStorageColumns);

    // Older files gained these columns over time. extend arrives as
    // INTEGER in an upgraded file although new files declare it TEXT:
    // upgraded files have always been made so.
    if (!hasTagColumn)
        m_db->addColumn(schema::kLocalStorage, QStringLiteral("tag"), QStringLiteral("TEXT"));
    if (!hasShapestag)
        m_db->addColumn(schema::kLocalStorage, QStringLiteral("shapestag"), QStringLiteral("TEXT"));
    if (!hasFolderid)
        m_db->addColumn(schema::kLocalStorage, QStringLiteral("folderid"), QStringLiteral("TEXT"));
    if (!hasShowstate)
        m_db->addColumn(schema::kLocalStorage, QStringLiteral("showstate"), QStringLiteral("INTEGER"),
                        QStringLiteral("0"));
    if (!hasUserid)
        m_db->addColumn(schema::kLocalStorage, QStringLiteral("userid"), QStringLiteral("TEXT"));
    if (!hasUsed)
        m_db->addColumn(schema::kLocalStorage, QStringLiteral("used"), QStringLiteral("INTEGER"),
                        QStringLiteral("0"));
    if (!hasExtend)
        m_db->addColumn(schema::kFolderStorage, QStringLiteral("extend"), QStringLiteral("INTEGER"),
                        QStringLiteral("0"));
    if (!hasFolderType)
        m_db->addColumn(schema::kFolderStorage, QStringLiteral("type"), QStringLiteral("INTEGER"),
                        QStringLiteral("0"));

    // New and older files alike; a failure costs only speed, the search
    // then scanning the rows.
    m_db->createIndex(schema::history::kLocalStoragePageIndex, schema::kLocalStorage,
                      schema::history::kLocalStoragePageIndexColumns);
    for (const schema::history::PartialIndex &index : schema::history::kLocalStoragePartialIndexes)
        m_db->createPartialIndex(index.name, schema::kLocalStorage, index.column, index.predicate);
    m_hasSearchIndex = ensureSearchIndex();
    m_hasShortRuns = m_hasSearchIndex &&
                     m_db->createIndex(schema::history::kLocalStorageEndingIndex, schema::kLocalStorage,
                                       schema::history::kLocalStorageEnding) &&
                     m_db->_tryExecDML(schema::history::kLocalStorageSearchTermsCreate);
    // SQLite hands the texts of a UTF-8 file over as they are stored, and
    // the ranking can count in them without a copy.
    KDBQuery encoding;
    m_rankInPlace = m_db->execQuery(QStringLiteral("PRAGMA encoding"), {}, encoding) && !encoding.eof() &&
                    encoding.getStringField(0, QString()) == QLatin1String("UTF-8");
    // Every capture writes the history, and the page opened after it would
    // count its total again.
    m_db->setCountsFollowWrites(true);
    return true;
}

namespace {

bool triggerExists(KDB &db, const QString &name, bool &exists)
{
    KDBQuery query;
    if (!db.execQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name = ?"),
                      {name}, query))
        return false;
    exists = !query.eof();
    return true;
}

} // namespace

bool KxLocalStorage::ensureSearchIndex()
{
    using namespace schema::history;
    bool hasItems = false, hasIndex = false, hasInsert = false, hasUpdate = false, hasDelete = false;
    if (!m_db->isTableExist(schema::kLocalStorage, hasItems) || !hasItems ||
        !m_db->isTableExist(kLocalStorageSearch, hasIndex) ||
        !triggerExists(*m_db, kLocalStorageSearchInsertTrigger, hasInsert) ||
        !triggerExists(*m_db, kLocalStorageSearchUpdateTrigger, hasUpdate) ||
        !triggerExists(*m_db, kLocalStorageSearchDeleteTrigger, hasDelete))
        return false;
    if (hasIndex && hasInsert && hasUpdate && hasDelete && searchIndexNamesNewestText())
        return true;

    // Without every trigger the index may lack texts, and one that does not
    // name the newest text pairs texts with rows they are not in (a file whose
    // rows were numbered anew): it is filled anew, all of it or nothing.
    if (!m_db->beginStep())
        return false;
    const bool built =
        (hasIndex || m_db->_tryExecDML(kLocalStorageSearchCreate)) &&
        m_db->_tryExecDML(QStringLiteral("DROP TRIGGER IF EXISTS ") + kLocalStorageSearchInsertTrigger) &&
        m_db->_tryExecDML(QStringLiteral("DROP TRIGGER IF EXISTS ") + kLocalStorageSearchUpdateTrigger) &&
        m_db->_tryExecDML(QStringLiteral("DROP TRIGGER IF EXISTS ") + kLocalStorageSearchDeleteTrigger) &&
        m_db->_tryExecDML(kLocalStorageSearchEmpty) && m_db->_tryExecDML(kLocalStorageSearchFill) &&
        m_db->_tryExecDML(kLocalStorageSearchInsertTriggerCreate) &&
        m_db->_tryExecDML(kLocalStorageSearchUpdateTriggerCreate) &&
        m_db->_tryExecDML(kLocalStorageSearchDeleteTriggerCreate);
    if (!built) {
        m_db->undoStep();
        return false;
    }
    return m_db->endStep();
}

bool KxLocalStorage::searchIndexNamesNewestText()
{
    using namespace schema::history;
    KDBQuery newest;
    if (!m_db->execQuery(
            QStringLiteral("SELECT rowid, substr(realtext, 1, 3) FROM %1 WHERE typeof(realtext) = "
                           "'text' AND length(realtext) >= 3 ORDER BY rowid DESC LIMIT 1")
                .arg(schema::kLocalStorage),
            {}, newest))
        return false;
    if (newest.eof())
        return true;
    const qint64 rowid = newest.getInt64Field(0, 0);
    QString trigram = newest.getStringField(1, QString());
    // A NUL ends the text for SQLite's functions but not for the index.
    if (trigram.contains(QChar(0)))
        return true;
    trigram.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    KDBQuery named;
    return m_db->execQuery(
               QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? AND rowid = ?").arg(kLocalStorageSearch),
               {QLatin1Char('"') + trigram + QLatin1Char('"'), rowid}, named) &&
           !named.eof();
}

bool KxLocalStorage::removesMostRows(int removing)
{
    if (!m_hasSearchIndex)
        return false;
    int rows = 0;
    return m_db->count(schema::kLocalStorage, rows) && removing > rows - removing;
}

bool KxLocalStorage::suspendSearchIndexDeletes()
{
    // Fails while another cursor of the connection is still running; the walk
    // then takes the texts out one by one.
    return m_db->_tryExecDML(QStringLiteral("DROP TRIGGER IF EXISTS ") +
                             schema::history::kLocalStorageSearchDeleteTrigger);
}

bool KxLocalStorage::rebuildSearchIndex()
{
    using namespace schema::history;
    return m_db->_tryExecDML(kLocalStorageSearchEmpty) && m_db->_tryExecDML(kLocalStorageSearchFill) &&
           m_db->_tryExecDML(kLocalStorageSearchDeleteTriggerCreate);
}

// ---------------------------------------------------------------------------
// Operations

KxLocalStorage::OperationScope::OperationScope(KxLocalStorage &store, Access access, Cleanups cleanups)
    : m_lock(store.m_operationMutex), m_store(store), m_access(access),
      m_outermost(store.m_operationDepth == 0)
{
    // Before this operation's own transaction: each clean-up commits alone,
    // as it would have at the start.
    if (m_outermost && cleanups == Cleanups::RunFirst && m_store.m_deferredCleanups != 0)
        m_store.runDeferredCleanups();
    ++m_store.m_operationDepth;
    if (m_outermost)
        m_store.m_db->beginTransaction(access == Access::Write ? KDBAccess::Write : KDBAccess::Read);
}

KxLocalStorage::OperationScope::~OperationScope()
{
    if (m_outermost && !m_finished)
        m_store.m_db->endTransaction(false);
    --m_store.m_operationDepth;
}

bool KxLocalStorage::OperationScope::finish(bool answer)
{
    if (!m_outermost || m_finished)
        return answer;
    m_finished = true;
    // A read has nothing to undo; its end is a commit, which keeps the counts
    // it may have kept.
    const bool stands = m_store.m_db->endTransaction(answer || m_access == Access::Read);
    return answer && stands;
}

bool KxLocalStorage::OperationScope::finishKeepingSteps()
{
    if (!m_outermost || m_finished)
        return true;
    m_finished = true;
    return m_store.m_db->endTransaction(true);
}

bool KxLocalStorage::isLocal() const
{
    return true;
}

void KxLocalStorage::close()
{
    const auto lock = lockStore();
    if (m_deferredCleanups != 0 && m_db->isOpened())
        runDeferredCleanups();
    m_deferredCleanups = 0;
    m_db->close();
    m_hasSearchIndex = false;
    m_hasShortRuns = false;
}

bool KxLocalStorage::isOpened() const
{
    return m_db->isOpened();
}

bool KxLocalStorage::rowExists(const QString &table, const KDBClause &condition)
{
    return runOperation(Access::Read, [&] {
        KDBQuery query;
        return m_db->selectOne(table, query, condition) && !query.eof();
    });
}

// ---------------------------------------------------------------------------
// Folder and tag counts, item tombstones

bool KxLocalStorage::isFolderExist(const QString &folderId)
{
    if (!isOpened() || folderId.isEmpty())
        return false;
    return runBesideCleanups(Access::Read, [&] {
        if (foldersClearedLater())
            return false;
        KDBQuery query;
        if (!m_db->selectOne(schema::kFolderStorage, query, KDBClause("folderid = ?", {folderId})))
            return false;
        return !query.eof();
    });
}

bool KxLocalStorage::updateFolderCount(const QString &folderId, int n, bool increase)
{
    if (!isOpened())
        return false;
    if (folderId.isEmpty())
        return true;
    return runOperation(Access::Write, [&] {
        if (!isFolderExist(folderId))
            return false;
        // One statement, so that no adjustment is lost whichever thread makes it.
        return m_db->update(schema::kFolderStorage,
                            KDBClause(increase ? "count = count + ?" : "count = count - ?", {n}),
                            KDBClause("folderid = ?", {folderId}));
    });
}

bool KxLocalStorage::isTagExist(const QString &tag)
{
    if (!isOpened() || tag.isEmpty())
        return false;
    return runBesideCleanups(Access::Read, [&] {
        if (tagsClearedLater())
            return false;
        KDBQuery query;
        if (!m_db->selectOne(schema::kLocalTagStorage, query, KDBClause("tag = ?", {tag})))
            return false;
        return !query.eof();
    });
}

bool KxLocalStorage::updateTagsCount(const QStringList &tags, bool increase)
{
    if (!isOpened())
        return false;
    if (tags.isEmpty())
        return true;
    return runOperation(Access::Write, [&] {
        QStringList placeholders;
        QVariantList kept;
        for (const QString &tag : tags) {
            if (!isTagExist(tag))
                continue;
            placeholders.append(QStringLiteral("?"));
            kept.append(tag);
        }
        if (kept.isEmpty())
            return false;
        // IN touches each row once, however often the list names it.
        return m_db->update(
            schema::kLocalTagStorage, KDBClause("count = count + ?", {increase ? 1 : -1}),
            KDBClause(QStringLiteral("tag IN (%1)").arg(placeholders.join(QLatin1Char(','))), kept));
    });
}

bool KxLocalStorage::addDeleteRecord(const QString &md5)
{
    if (!isOpened() || !isLocal() || md5.isEmpty())
        return false;
    return addTombstone(schema::kItemTombstones, md5);
}

} // namespace clpbrd
