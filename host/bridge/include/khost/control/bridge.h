// Control interface of the script bridge's stand-ins (the pages' web local
// storage), for tests and the host program. Module code never calls it.
#pragma once

#include <khost/khostglobal.h>

#include <QList>
#include <QString>

namespace khost {
namespace control {

struct WebStorageEntry
{
    QString key;
    QString value;
    QString stamp;
};

// Writes entries into the local-storage database at the path (made when
// missing, as the store makes it); false when one cannot be written.
KHOST_API bool seedWebStorage(const QString &databasePath, const QList<WebStorageEntry> &entries);
// Every entry of the database at the path, in key order; empty without one.
KHOST_API QList<WebStorageEntry> webStorageEntries(const QString &databasePath);

} // namespace control
} // namespace khost
