// The two rewritings of an item's "content" between memory and its "itemdata"
// file. In memory the content names its files (the picture, chart or object
// file of the item, the pictures of an HTML fragment or of a page copy) by
// absolute paths; on disk by bare file names of files inside the item folder,
// so that a copied or unpacked item folder still finds them.
//
// The rule follows the item's kind, read from its JSON object ("type" 0 and
// "source" "" when missing):
//   HTML content   type bit 0x1, or exactly 0x20 from "zolq.exe"; with bit
//                  0x10 the HTML is the "content" of a JSON object
//   file content   exactly 4 or 0x40, or exactly 0x20 from "vyp.exe"/"qir.exe"
//   object         exactly 0x10000: on disk the magic record {"magic", "path"}
//   page copy      bit 0x10 otherwise: JSON text with "file:///" image sources
//   anything else  unchanged
//
// What a stored record may name is checked, since item folders travel through
// the cloud: on load a content path or an image source is used only when it
// resolves inside the item's own folder (a bare name against that folder,
// never against the current folder); on save a linked local file is copied in
// only when it is a picture that Qt's image reader recognises, at most 16 MiB,
// and a source that is not kept is emptied, so that no record carries absolute
// paths of the machine it was made on.
//
// On this platform a "file:///" source names the absolute path that follows
// its third slash: "file:///home/u/a.png" is /home/u/a.png.
//
// Thread-safety: no state; runs on the thread that saves or loads the record.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace clpbrd {
struct KxMultiItemData;
}

// The "magic" of the record that stands for an object item's file.
extern const char kContentPathMagic[];

// Save rewriting of an item's JSON text, as writeItemData applies it.
QString makePortableItemData(const QString &json, bool collected);

// The saved form of HTML content: "file:///" pictures copied into the item
// folder (history or, collected, the signed-in user's collect folder) and
// named by their bare names.
QString storeHtmlImages(const QVariantMap &item, bool collected);

// The saved form of page-copy content: its "file:///" pictures copied into the
// history item folder, each source named by the picture's bare name.
QString storeLinkedImages(const QVariantMap &item);

// The absolute path of the file of a file-content or object item, inside its
// item folder; "" when the stored path leaves that folder or the folder cannot
// be named.
QString resolveContentPath(const QString &md5, const QString &content, bool collected);

// The loaded form of HTML content: bare picture names that exist in the item
// folder become "file:///" sources of those files.
QString resolveHtmlImages(const clpbrd::KxMultiItemData *item, bool collected);

// The loaded form of page-copy content: "file:///" sources whose picture the
// item folder holds are pointed at it.
QString rebaseLinkedImages(const clpbrd::KxMultiItemData *item, const QString &content, bool collected);

// The load rewriting readItemData applies: chosen by the JSON object as read
// and the record's type; item's md5 names the folder to resolve against.
QString resolveItemContent(const QVariantMap &json, const clpbrd::KxMultiItemData *item, bool collected);

bool isHtmlContentItem(const QVariantMap &item);
bool isFileContentItem(const QVariantMap &item);

// Every "<img ...>" tag (lower case only), in order.
QStringList imgTags(const QString &text);
// The first src attribute of a tag as written (src=, quotes and value); "" for none.
QString firstSrcAttribute(const QString &tag);
// The first quoted src value of a tag, quotes kept, escaped quotes of JSON
// text read as quotes; "" for none.
QString srcAttributeValue(const QString &tag);
