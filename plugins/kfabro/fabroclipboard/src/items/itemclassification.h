// Content classification: what one captured clipboard change becomes as a
// history item. After the capture has written every format into the item's
// folder, createItem reads the live clipboard once more (through OLE) and the
// folder, and decides which representation the history keeps (an HTML
// fragment, plain text or a picture file), which kinds of content the copy
// holds (table, chart, equation, picture, object) and how much text it shows.
//
// Up to three candidates are made (HTML, text, picture; a mask of 1, 2 and 4)
// and a table indexed by the mask picks one:
//
//   mask    0     1     2     3     4        5        6     7
//   picks   none  HTML  text  HTML  picture  picture  text  HTML
//
// The suite's shape tag record ("Varnex Shapes Tag", a JSON object with
// "objectsTag", "shapesTag" and "onlyTable") and the object classes of the RTF
// then add kind bits or switch the pick. A kind bit is set by this rule: a
// type of exactly 0x10000 (an object) becomes the bit alone, any other type
// gets the bit added.
//
// Thread-safety: any thread with OLE initialised; in practice the clipboard
// worker, right after the capture of the same change. Nothing is shared but
// tables built once on first use.
#pragma once

#include "kxmultiitemdata.h"

#include <objidl.h>
#include <windows.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace clpbrd {

// The item for the change captured under `md5`, or null when there is nothing
// to keep. `formats` are the ids the capture saw, in enumeration order;
// `source` is the executable name of the clipboard's owner ("qir.exe" counts
// a table only when its shape tags name nothing else). An empty md5 reads nothing.
std::unique_ptr<KxMultiItemData> createItem(const QString &md5, const QList<quint16> &formats,
                                            const QString &source);

// The text candidate: CF_UNICODETEXT, else CF_TEXT, with line ends "\n".
// A text of 2048 characters or more is cut to 2038 and "..." unless the
// clipboard offers "MorvuMagic". Null when there is no text.
std::unique_ptr<KxMultiItemData> createTextItem(const QString &md5, IDataObject *dataObject);

// The picture candidate: the first data file of the history item folder (by
// name, without case) of "PNG", CF_BITMAP, "JPG", "JFIF" or "image/bmp"; its
// content is the file's absolute path with "/" separators. Null when none.
std::unique_ptr<KxMultiItemData> createPictureItem(const QString &md5);

// A plain picture copy: CF_BITMAP, CF_DIB and CF_DIBV5 together, or formats
// named by all twelve picture names the suite's picture copies carry.
bool isPurePicture(const QList<quint16> &formats);

// Whether a format is named "MorvuMagic", the marker of the document-library pages.
bool hasMorvuMagic(const QList<quint16> &formats);

// Calls `visit` with the id of each format the data object enumerates, one
// FORMATETC per call, until it answers false. False when the formats cannot be
// enumerated.
bool forEachFormat(IDataObject *dataObject, const std::function<bool(quint16)> &visit);

// The request for a format's content in whatever medium the data object has it.
FORMATETC contentFormat(quint16 format);

// The bytes of one format as its medium codec stores them; empty when the
// format cannot be had.
QByteArray readClipboardData(quint16 format, IDataObject *dataObject);

// The part of CF_HTML data between the offsets written after the two keys
// (without CR bytes, with "<" in front when a cut tag needs one); the data
// unchanged when the header does not give a usable range.
QByteArray extractFragment(const QByteArray &data, const QString &startKey, const QString &endKey);
// extractFragment with "StartFragment:" and "EndFragment:".
QByteArray extractHtmlFragment(const QByteArray &data);

// The plain text of a history item from its folder's first text data file
// (CF_UNICODETEXT or CF_TEXT), with line ends "\n"; empty when there is none.
QString itemPlainText(const QString &md5);

} // namespace clpbrd
