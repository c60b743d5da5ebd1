#include "itemdata.h"

#include "itemcontentpaths.h"
#include "itemfolders.h"
#include "kfabrologinmanager.h"
#include "kxmultiitemdata.h"

#include <jsonhelper.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

const char kItemDataFile[] = "itemdata";

// The item's "itemdata" path, "" when the item cannot be named.
QString itemDataPath(const QString &md5, bool collected)
{
    return itemFilePath(itemFolderPath(md5, collected), QLatin1String(kItemDataFile));
}

// "time" is a number of milliseconds; a fraction is cut toward zero, and a
// value no 64-bit integer holds reads as missing.
qint64 readTime(const QJsonValue &value)
{
    const QVariant number = value.toVariant();
    if (number.userType() == QMetaType::LongLong || number.userType() == QMetaType::Int)
        return number.toLongLong();
    if (!value.isDouble())
        return 0;
    const double time = std::trunc(value.toDouble());
    if (!std::isfinite(time) || time < -9223372036854775808.0 || time >= 9223372036854775808.0)
        return 0;
    return static_cast<qint64>(time);
}

// An integer key kept in one byte.
quint8 readByte(const QJsonValue &value)
{
    return static_cast<quint8>(value.toInt());
}

QJsonObject recordObject(const clpbrd::KxMultiItemData &item, const QString &content)
{
    QJsonObject object;
    object.insert(QStringLiteral("md5"), item.md5);
    object.insert(QStringLiteral("content"), content);
    object.insert(QStringLiteral("type"), item.type);
    object.insert(QStringLiteral("source"), item.source);
    object.insert(QStringLiteral("time"), item.time);
    object.insert(QStringLiteral("realText"), item.realText);
    object.insert(QStringLiteral("deletemark"), item.deletemark ? 1 : 0);
    object.insert(QStringLiteral("version"), kItemDataVersion);
    return object;
}

// Replaces the file only with a complete new one, so a failed write keeps the
// old record.
bool writeRecordText(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The record of an item whose capture is still completing its folder: a
// plain write, and a failed one leaves no file.
bool writeStagedRecordText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written)
        file.remove();
    return written;
}

} // namespace

const QMap<int, ItemDataUpgrader> &itemDataUpgraders()
{
    static const QMap<int, ItemDataUpgrader> upgraders{{1, &upgradeItemDataToV1}};
    return upgraders;
}

void upgradeItemDataToV1(clpbrd::KxMultiItemData &item)
{
    if (item.version >= 1)
        return;
    if (item.type == clpbrd::itemtype::kTable)
        item.type = clpbrd::itemtype::kObject;
    item.version = 1;
}

std::unique_ptr<clpbrd::KxMultiItemData> readItemData(const QString &md5, bool collected)
{
    if (collected && (!KFabroLoginManager::isLogined() || currentUserId().isEmpty()))
        return nullptr;
    const QString path = itemDataPath(md5, collected);
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return nullptr;
    const QByteArray text = file.readAll();
    file.close();
    // One parse: the capture reads back every new item's record.
    const QJsonDocument document = JsonHelper::parseDocument(text);
    const bool isObject = document.isObject();
    const QJsonObject object = isObject ? document.object() : QJsonObject();

    auto record = std::make_unique<clpbrd::KxMultiItemData>();
    record->type = object.value(QStringLiteral("type")).toInt();
    record->md5 = object.value(QStringLiteral("md5")).toString();
    const QString storedContent = object.value(QStringLiteral("content")).toString();
    record->content = storedContent;
    {
        // The content's files lie in the folder this file was read from,
        // whatever md5 the file names.
        clpbrd::KxMultiItemData view = *record;
        view.md5 = md5;
        record->content = resolveItemContent(object.toVariantMap(), &view, collected);
    }
    record->source = object.value(QStringLiteral("source")).toString();
    record->time = readTime(object.value(QStringLiteral("time")));
    record->realText = object.value(QStringLiteral("realText")).toString();
    record->deletemark = readByte(object.value(QStringLiteral("deletemark"))) != 0;
    record->version = readByte(object.value(QStringLiteral("version")));

    if (record->version != kItemDataVersion) {
        const QMap<int, ItemDataUpgrader> &upgraders = itemDataUpgraders();
        for (int target = 1; target <= kItemDataVersion; ++target) {
            const auto step = upgraders.constFind(target);
            if (step != upgraders.constEnd())
                (*step)(*record);
        }
        // The file keeps the content as it was stored: the loaded form holds
        // this machine's absolute paths.
        if (record->version == kItemDataVersion && isObject)
            writeRecordText(path, JsonHelper::convertQJsonToString(recordObject(*record, storedContent)));
    }
    return record;
}

std::unique_ptr<clpbrd::KxMultiItemData> loadHistoryItemData(const QString &md5)
{
    return readItemData(md5, false);
}

std::unique_ptr<clpbrd::KxMultiItemData> loadCollectItemData(const QString &md5)
{
    return readItemData(md5, true);
}

bool hasItemData(const QString &md5, bool collected)
{
    return readItemData(md5, collected) != nullptr;
}

bool hasHistoryItemData(const QString &md5)
{
    return hasItemData(md5, false);
}

bool writeItemData(const clpbrd::KxMultiItemData *item)
{
    if (!item)
        return false;
    const QString path = itemDataPath(item->md5, false);
    // The folder is the capture's to make; a record never creates one.
    if (path.isEmpty() || !QFileInfo(QFileInfo(path).path()).isDir())
        return false;
    const QString text =
        makePortableItemData(JsonHelper::convertQJsonToString(recordObject(*item, item->content)), false);
    // A capture's folder takes the item's md5 only once it is whole: until
    // then no file in it is an item's, and nothing needs the sync of a
    // replacement.
    if (!StagedItemFolder::folderOf(getDefaultItemDir(), item->md5).isEmpty())
        return writeStagedRecordText(path, text);
    return writeRecordText(path, text);
}

bool writeItemDeleteMark(const QString &md5, bool mark)
{
    std::unique_ptr<clpbrd::KxMultiItemData> record = readItemData(md5, false);
    // The record goes back only into the folder it was read from: one whose
    // "md5" names another item would be written over that item's record.
    if (!record || record->md5 != md5)
        return false;
    record->deletemark = mark;
    return writeItemData(record.get());
}
