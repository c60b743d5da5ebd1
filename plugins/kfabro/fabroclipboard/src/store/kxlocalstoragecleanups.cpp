// The start's clean-ups of tags and folders, put off until after the first
// page. Each runs later exactly as clearAllTags or clearAllFolders; until
// then the reads apply what it will do (see the header), so that no page can
// tell whether it has run.
#include "kxlocalstorage.h"

#include "kxmultiitemdata.h"
#include "kxstorageschema.h"

namespace clpbrd {

void KxLocalStorage::deferClearAllTags()
{
    const auto lock = lockStore();
    if (isOpened())
        m_deferredCleanups |= kClearTags;
}

void KxLocalStorage::deferClearAllFolders()
{
    const auto lock = lockStore();
    if (isOpened())
        m_deferredCleanups |= kClearFolders;
}

bool KxLocalStorage::hasDeferredCleanups()
{
    const auto lock = lockStore();
    return m_deferredCleanups != 0;
}

bool KxLocalStorage::runDeferredCleanups()
{
    const auto lock = lockStore();
    // Taken first: the clean-ups' own operations must not run them again.
    const int cleanups = m_deferredCleanups;
    m_deferredCleanups = 0;
    bool done = true;
    if ((cleanups & kClearTags) != 0)
        done = clearAllTags();
    if ((cleanups & kClearFolders) != 0)
        done = clearAllFolders() && done;
    return done;
}

bool KxLocalStorage::isLeftByCleanups(const QString &md5, const KxMultiItemData &item)
{
    return item.tag.isEmpty() && item.type != itemtype::kFolderEntry && !isFolderItemClearedLater(md5);
}

bool KxLocalStorage::isFolderItemClearedLater(const QString &md5)
{
    if (!foldersClearedLater())
        return false;
    KDBQuery query;
    return m_db->selectOne(schema::kLocalStorage, query,
                           KDBClause(QStringLiteral("id = ? AND ") +
                                         QLatin1String(schema::history::kLocalStorageFolderItemPredicate),
                                     {md5})) &&
           !query.eof();
}

} // namespace clpbrd
