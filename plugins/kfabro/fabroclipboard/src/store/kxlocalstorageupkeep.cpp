#include "kxlocalstorage.h"

#include "kxstorageschema.h"

namespace clpbrd {

bool KxLocalStorage::searchIndexParts(int &parts)
{
    if (!isOpened() || !m_hasSearchIndex)
        return false;
    return runOperation(Access::Read, [&] {
        // The index's own table of its parts' pages: one row or more per part.
        KDBQuery query;
        if (!m_db->execQuery(QStringLiteral("SELECT count(DISTINCT segid) FROM %1_idx")
                                 .arg(schema::history::kLocalStorageSearch),
                             {}, query))
            return false;
        parts = query.getIntField(0, 0);
        return true;
    });
}

bool KxLocalStorage::mergeSearchIndexStep(int pages, bool &merged)
{
    merged = false;
    if (!isOpened() || !m_hasSearchIndex || pages <= 0)
        return false;
    return runOperation(Access::Write, [&] {
        // A negative size merges every part, however few stand on a level;
        // the module reports work done as two changed rows or more.
        // It writes the index's own tables only: the pages' kept totals stand.
        const qint64 before = m_db->totalChanges();
        if (!m_db->execUpkeepWrite(schema::history::kLocalStorageSearch,
                                   QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('merge', ?)")
                                       .arg(schema::history::kLocalStorageSearch),
                                   {-pages}))
            return false;
        merged = m_db->totalChanges() - before < 2;
        return true;
    });
}

} // namespace clpbrd
