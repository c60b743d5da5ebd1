// One folder of a clipboard store, as addFolder takes it and getFolder fills it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace clpbrd {

// A plain record; a new one has empty texts and zero numbers.
struct KxFolderData
{
    // The folder's id; addFolder makes one ("{...}" of a random UUID) when it
    // is empty.
    QString folderid;
    // The display name; names need not be unique.
    QString folder;
    // A number the pages choose (their folder "theme"); the store gives it no
    // meaning.
    int type = 0;
    // Milliseconds since 1970-01-01 UTC; to addFolder, 0 means "now".
    qint64 timestamp = 0;
    // The number of items in the folder; always 0 in the favourites schema,
    // which keeps no counts.
    qint64 count = 0;
    // Free text owned by the pages (a JSON object); the store reads only its
    // "timestamp" key, in batchInsertFolders.
    QString extend;
};

} // namespace clpbrd
