// Copies made on the suite's resume page. The page leaves a copy record in the
// plug-in settings, group "ktavroresume", under a key whose name contains
// "tempContent" (the first such key the settings list is the pending one):
// the JSON text of an object with "type" (0: no record; 3: applied to the
// item; any other: consumed without changing it), "folderid" (the user folder
// to file the item into) and "from" (the copy's origin, carried into the
// item's content). Nothing in this module writes such records.
//
// Thread-safety: no state of its own; runs on the thread that processes
// clipboard changes. The settings file is the only medium shared with the
// page, and nothing here locks it.
#pragma once

#include <QString>
#include <QVariantMap>

namespace clpbrd {
struct KxMultiItemData;
}

// A record is pending: it reads as a JSON object whose "type" is not 0.
bool hasResumeTempContent();

// The group holds a record key at all, whatever its text: what the change
// filters ask before they let a copy of the lowest capture level pass.
bool hasResumeRecordKey();

// The pending record's text, or "".
QString resumeTempContent();

// Removes every record key.
void clearResumeTempContent();

// Completes the item from the pending record and consumes it (every record
// key goes): the record's "folderid", when it is a folder id, becomes the
// item's folder; a record of type 3 wraps the item's content. True only when
// a record of type 3 was applied; a record of type 0, or none, changes
// nothing and stays.
bool applyResumeTempContent(clpbrd::KxMultiItemData *item);

// Files the item into the folder a page's record names: only a folder id
// (itemfolders.h) is taken; another non-empty text is refused and logged
// without its value.
void applyRecordFolderId(clpbrd::KxMultiItemData *item, const QString &folderId);

// The item's content becomes {"content": the old content, "from": the
// record's "from"}. False only for a null item.
bool applyResumeRecord(clpbrd::KxMultiItemData *item, const QVariantMap &record);
