// A favourites store: the favourites schema ("fabro_clipbrd.db"), whose item
// rows have no content, source or delete mark. This class keeps no item
// tombstones; it is the cloud sync's own view of the user's favourites.
//
// Thread-safety: as KxLocalStorage.
#pragma once

#include "kxlocalstorage.h"

namespace clpbrd {

class KxFavoriteStorage : public KxLocalStorage
{
public:
    // Creates the favourites' tables that are missing and adds missing
    // columns; each test that fails skips only its own table or column.
    void open(const QString &path) override;
    // Reads md5, tag list, type, real text, time and show state; the folder,
    // user and used fields of `item` stay as they were.
    bool get(const QString &md5, KxMultiItemData *item) override;
    // Rewrites type, real text, time, tags, show state and used.
    bool update(const QString &md5, const KxMultiItemData *item) override;
    // A new row holds id, real text, type, time, tags and show state; no count
    // changes. An existing row is updated instead.
    bool insert(const QString &md5, const KxMultiItemData *item) override;
    bool isLocal() const override;
};

} // namespace clpbrd
