#include "kxlocalstorage.h"

#include "itemfolders.h"
#include "kfabrologinmanager.h"
#include "kxstorageschema.h"

#include <QDateTime>

namespace clpbrd {

KxLocalStorage::KxLocalStorage() : m_db(std::make_unique<KDB>()) {}

KxLocalStorage::~KxLocalStorage()
{
    m_db->close();
}

QString KxLocalStorage::signedInUserId()
{
    return KFabroLoginManager::isLogined() ? currentUserId() : QString();
}

void KxLocalStorage::open(const QString &path)
{
    if (path.isEmpty())
        return;
    if (!m_db->open(path, true))
        return;

    // Each test runs only after the one before succeeded, and nothing changes
    // unless all did: a schema that cannot be read is left alone rather than
    // half-migrated.
    bool hasItems = false, hasTombstones = false, hasTags = false, hasTagColumn = false, hasFolders = false;
    bool hasShapestag = false, hasShowstate = false, hasFolderid = false, hasUserid = false;
    bool hasExtend = false, hasFolderType = false, hasUsed = false;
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
        return;

    // A failed create or add is ignored: the next step still runs.
    if (!hasTags)
        m_db->createTable(schema::kLocalTagStorage, schema::history::kLocalTagStorageColumns);
    if (!hasItems)
        m_db->createTable(schema::kLocalStorage, schema::history::kLocalStorageColumns);
    if (!hasTombstones && isLocal())
        m_db->createTable(schema::kDeleteStorage, schema::kDeleteStorageColumns);
    if (!hasFolders)
        m_db->createTable(schema::kFolderStorage, schema::history::kFolderStorageColumns);

    // Older files gained these columns over time. extend arrives as INTEGER in
    // an upgraded file although new files declare it TEXT: upgraded files have
    // always been made so.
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

    // New and older files alike; a failure costs only speed.
    m_db->createIndex(schema::history::kLocalStoragePageIndex, schema::kLocalStorage,
                      schema::history::kLocalStoragePageIndexColumns);
}

bool KxLocalStorage::isLocal() const
{
    return true;
}

void KxLocalStorage::close()
{
    m_db->close();
}

bool KxLocalStorage::isOpened() const
{
    return m_db->isOpened();
}

bool KxLocalStorage::rowExists(const QString &table, const KDBClause &condition)
{
    KDBQuery query;
    return m_db->selectOne(table, query, condition) && !query.eof();
}

// ---------------------------------------------------------------------------
// Folder and tag counts, item tombstones

bool KxLocalStorage::isFolderExist(const QString &folderId)
{
    if (!isOpened() || folderId.isEmpty())
        return false;
    KDBQuery query;
    if (!m_db->selectOne(schema::kFolderStorage, query, KDBClause("folderid = ?", {folderId})))
        return false;
    return !query.eof();
}

bool KxLocalStorage::updateFolderCount(const QString &folderId, int n, bool increase)
{
    if (!isOpened())
        return false;
    if (folderId.isEmpty())
        return true;
    if (!isFolderExist(folderId))
        return false;
    // One statement, so that the UI thread and the clipboard worker never
    // lose each other's adjustment.
    return m_db->update(schema::kFolderStorage,
                        KDBClause(increase ? "count = count + ?" : "count = count - ?", {n}),
                        KDBClause("folderid = ?", {folderId}));
}

bool KxLocalStorage::isTagExist(const QString &tag)
{
    if (!isOpened() || tag.isEmpty())
        return false;
    KDBQuery query;
    if (!m_db->selectOne(schema::kLocalTagStorage, query, KDBClause("tag = ?", {tag})))
        return false;
    return !query.eof();
}

bool KxLocalStorage::updateTagsCount(const QStringList &tags, bool increase)
{
    if (!isOpened())
        return false;
    if (tags.isEmpty())
        return true;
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
}

bool KxLocalStorage::addDeleteRecord(const QString &md5)
{
    if (!isOpened() || !isLocal() || md5.isEmpty())
        return false;
    KDBQuery query;
    if (m_db->selectOne(schema::kDeleteStorage, query, KDBClause("id = ?", {md5})) && !query.eof())
        return true;
    return m_db->insert(schema::kDeleteStorage, QStringLiteral("id,timestamp"),
                        {md5, QDateTime::currentMSecsSinceEpoch()});
}

} // namespace clpbrd
