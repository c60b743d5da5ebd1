// Copies made on the suite's Morvu document-library pages. Besides the usual
// formats they put "MorvuMagic" on the clipboard, captured like every other
// format into a data file of the item folder: the UTF-8 JSON text (up to the
// first NUL) of an object with
//   "type"       1 a picture copy, 2 a text copy; 0 or missing: nothing
//                applies; any other: only "folderid" applies
//   "folderid"   the user folder to file the item into
//   "from"       the copy's origin; its "source" names the application
//   "pngData", "jy3", "height", "width", "scaleheight", "scalewidth"
//                of a picture copy, carried into the item's content
// A completed item's content is the JSON text of {"content", "from", ...}
// and its type carries the page-copy bit 0x10.
//
// Thread-safety: no state but the application-name list, built once; runs on
// the thread that processes clipboard changes.
#pragma once

#include <QString>
#include <QVariantMap>

namespace clpbrd {
struct KxMultiItemData;
}

// "MorvuMagic".
QString morvuMagicFormatName();

// Completes a newly classified item from its Morvu record or, when none
// applies, from the resume page's pending record (resumepagecopy.h); either
// adds the type bit 0x10.
void applyPageCopyMarkers(clpbrd::KxMultiItemData *item);

// Applies the Morvu record of the item's history folder. A record's folder id
// is applied (when it is a folder id) whatever its type; true only when a
// record of type 1 or 2 was applied.
bool applyMorvuCopy(clpbrd::KxMultiItemData *item);

// The item's source and content from a picture copy's record; false only
// for a null item.
bool applyMorvuPicture(clpbrd::KxMultiItemData *item, const QVariantMap &record);

// The item's source from the record; its content wrapped with the record's
// "from"; false only for a null item.
bool applyMorvuText(clpbrd::KxMultiItemData *item, const QVariantMap &record);

// The first of "zolq.exe", "qir.exe", "vyp.exe" that contains the lower-cased
// text ("zolq.exe" for ""), or "".
QString appNameOfSource(const QString &source);
