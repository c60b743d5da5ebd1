// One clipboard item in memory: what the capture classifies, the item data
// file keeps and the clipboard stores hold in an item row.
#pragma once

#include <QString>
#include <QtGlobal>

namespace clpbrd {

// The bits of KxMultiItemData::type.
namespace itemtype {
constexpr int kHtml = 0x1;
constexpr int kText = 0x2;
constexpr int kPicture = 0x4;
constexpr int kPageCopy = 0x10;
constexpr int kTable = 0x20;
constexpr int kChart = 0x40;
constexpr int kEquation = 0x80;
constexpr int kFolderEntry = 0x100;
// A type of its own, not a bit: an item that is only an embedded object.
constexpr int kObject = 0x10000;
} // namespace itemtype

// The values of KxMultiItemData::showstate.
namespace showstate {
constexpr int kUnset = 0;
// A page copy, or a folder entry among the items outside folders.
constexpr int kOutsideFolders = 1;
constexpr int kOrdinary = 2;
constexpr int kInFolder = 3;
} // namespace showstate

// A plain record. Whoever creates one owns it until it is handed to a
// std::shared_ptr, through which the capture and the cloud sync share it.
// A new record has empty texts, zero numbers and a false delete mark.
//
// Thread-safety: none of its own; share it only as an immutable value or under
// the owner's lock.
struct KxMultiItemData
{
    // The item's identity: the name of its item folder and the id of its row.
    QString md5;
    // The item's tags joined by ";"; kept by the stores only.
    QString tag;
    // The folder that holds the item, empty for none; kept by the stores only.
    QString folderid;
    // Type bits (itemtype above); exactly itemtype::kObject is an object.
    int type = 0;
    // The kept representation: an HTML fragment, text, or a picture file's path.
    QString content;
    // File name of the executable that owned the clipboard, e.g. "zolq.exe".
    QString source;
    // Milliseconds since 1970-01-01 UTC.
    qint64 time = 0;
    // Plain text of the item, at most 2000 characters.
    QString realText;
    // One of showstate above.
    int showstate = 0;
    bool deletemark = false;
    // Format version of the item data file.
    quint8 version = 0;
    // The user who owns the item's row, empty for none.
    QString userid;
    int used = 0;
};

} // namespace clpbrd
