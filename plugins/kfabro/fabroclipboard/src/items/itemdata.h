// The record file "itemdata" of an item folder: one JSON object in UTF-8 with
// the keys "md5", "content", "type", "source", "time", "realText",
// "deletemark" and "version". A key that is missing or of another JSON type
// reads as the field's default; text that is not a JSON object reads as a
// record with every field at its default. The file keeps no tags, folder,
// show state, user or used state: those live in the clipboard stores.
//
// "content" is kept in a portable form: the files it refers to lie in the item
// folder and are named by bare file names (itemcontentpaths.h), so that an item
// folder still finds them after it was copied to a collect folder or packed
// for the cloud.
//
// Format version 1. Reading an older record runs the upgrade steps and writes
// the upgraded record back at once; a newer one is returned as it is.
//
// Thread-safety: any thread; no state but the upgrade table, built once.
// Callers must not read and write one item's files from two threads at once.
#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace clpbrd {
struct KxMultiItemData;
}

// The format version that writeItemData writes.
constexpr int kItemDataVersion = 1;

// One upgrade step: brings a record read from an older file to the version it
// is keyed by in itemDataUpgraders.
using ItemDataUpgrader = std::function<void(clpbrd::KxMultiItemData &)>;

// The steps by the version each produces; built on first use, read-only after.
const QMap<int, ItemDataUpgrader> &itemDataUpgraders();

// Below version 1 a table item (type 0x20) is an object (0x10000); the record
// then has version 1.
void upgradeItemDataToV1(clpbrd::KxMultiItemData &item);

// A new record from the item's "itemdata" in the history folder, or with
// `collected` in the signed-in user's collect folder; null when the file
// cannot be read, the md5 is refused (itemfolders.h), or `collected` is asked
// for while nobody is signed in (then no file is touched). Its md5 is the
// file's "md5", its content the loaded form of itemcontentpaths.h, resolved
// against the folder the file was read from.
std::unique_ptr<clpbrd::KxMultiItemData> readItemData(const QString &md5, bool collected);
std::unique_ptr<clpbrd::KxMultiItemData> loadHistoryItemData(const QString &md5);
std::unique_ptr<clpbrd::KxMultiItemData> loadCollectItemData(const QString &md5);

// Whether readItemData gives a record (which is dropped).
bool hasItemData(const QString &md5, bool collected);
bool hasHistoryItemData(const QString &md5);

// Writes the item's "itemdata" into its history item folder, also for an item
// the user collected; the folder is not created. The old file is replaced only
// by a complete new one, synced first. Into the folder of a capture that is
// still completing the item (StagedItemFolder), which becomes the item's only
// once whole, it is written plainly: a failed write leaves no file there.
// True when the file was written; false for a null item, a refused md5, a
// missing folder or a failed write.
bool writeItemData(const clpbrd::KxMultiItemData *item);

// Reads the history record, sets its delete mark and writes it back into the
// same folder. False when the record cannot be read or written, or when its
// "md5" is not the md5 of its folder (such a record is left as it is).
bool writeItemDeleteMark(const QString &md5, bool mark);
