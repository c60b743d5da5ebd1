/*
 * Answers true to isLocal, which lets addDeleteRecord write item tombstones.
 */
#include "kxlocalfavoritestorage.h"

namespace clpbrd {

bool KxLocalFavoriteStorage::isLocal() const
{
    return true;
}

} // namespace clpbrd
