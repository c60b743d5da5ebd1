// Format ids and their names. Item folders name the formats of a copy by text
// (the keys of "ft.lst") while the clipboard and OLE use 16-bit ids: the 22
// standard formats go by the names of their constants ("CF_DIB"), every other
// format by the name it is registered under.
//
// Thread-safety: any thread; the tables are built once, on first use.
#pragma once

#include <QString>
#include <QtGlobal>

namespace clpbrd {

// The format's name; empty for an id that is neither standard nor registered.
QString clipboardFormatName(quint16 id);

// The standard format of that exact name (case counts), else the id the
// system registers the name under (registering it when new); 0 on failure.
quint16 clipboardFormatId(const QString &name);

// CF_BITMAP, CF_DIB, CF_DIBV5, CF_ENHMETAFILE, CF_METAFILEPICT and the
// registered "PNG", "JPG", "JFIF" and "image/bmp".
bool isPictureFormat(quint16 id);

} // namespace clpbrd
