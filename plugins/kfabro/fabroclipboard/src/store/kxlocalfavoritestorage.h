// The signed-in user's own favourites store: the favourites schema with item
// tombstones (deletestorage_v0), like the history.
//
// Thread-safety: as KxLocalStorage.
#pragma once

#include "kxfavoritestorage.h"

namespace clpbrd {

class KxLocalFavoriteStorage : public KxFavoriteStorage
{
public:
    bool isLocal() const override;
};

} // namespace clpbrd
