/*
 * Keeps groups, their folder and file entries, per-user size totals and a company's workspaces in
 * one JSON index, with the bytes of files stored beside it under a "files" directory. Nothing is
 * cached: a read parses the index from disk and hands back a copy, while a change goes through
 * HoovStore::update, which loads the index, lets a callback edit it and saves it whole. Both paths
 * hold the same mutex, so changes within the process run one after another. A tree is expressed
 * only through parent ids, with "0" as the root of each group.
 */
#include "khoovstore.h"

#include <jsonhelper.h>

#include <khost/khostprofile.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>

namespace khost {

namespace {

// The mutex is not recursive, so a callback given to update() must not call read() or update()
// again, or the thread would wait for itself.
QMutex &storeMutex()
{
    static QMutex mutex;
    return mutex;
}

QString indexPath()
{
    return HoovStore::rootDir() + QStringLiteral("/store.json");
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QJsonObject toJson(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A value that is not a JSON string comes back as an empty string, but its key is kept.
QMap<QString, QString> textMap(const QJsonObject &object)
{
    QMap<QString, QString> map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

// Going through QVariant keeps values beyond the 32-bit range, such as a size of 3000000000, which
// QJsonValue::toInt could not return. A missing value gives 0.
qint64 int64Of(const QJsonValue &value)
{
    return value.toVariant().toLongLong();
}

// The key names here must match those read by fromJson, since a mismatch would load as an empty or
// zero field.
QJsonObject toJson(const HoovStoreData &data)
{
    QJsonObject sizes;
    for (auto it = data.totalSizes.cbegin(); it != data.totalSizes.cend(); ++it)
        sizes.insert(it.key(), it.value());
    QJsonArray groups;
    for (const HoovGroup &group : data.groups) {
        groups.append(QJsonObject{{"id", group.id},
                                  {"userId", group.userId},
                                  {"name", group.name},
                                  {"type", group.type},
                                  {"companyId", group.companyId},
                                  {"ctime", group.ctime},
                                  {"mtime", group.mtime}});
    }
    QJsonArray entries;
    for (const HoovEntry &entry : data.entries) {
        entries.append(QJsonObject{{"id", entry.id},
                                   {"groupId", entry.groupId},
                                   {"parentId", entry.parentId},
                                   {"type", entry.type},
                                   {"name", entry.name},
                                   {"fileId", entry.fileId},
                                   {"creator", entry.creator},
                                   {"size", entry.size},
                                   {"ctime", entry.ctime},
                                   {"mtime", entry.mtime}});
    }
    QJsonArray workspaces;
    for (const HoovWorkspace &workspace : data.workspaces) {
        workspaces.append(QJsonObject{{"id", workspace.id},
                                      {"name", workspace.name},
                                      {"status", workspace.status},
                                      {"extraParam", toJson(workspace.extraParam)}});
    }
    return QJsonObject{{"nextId", data.nextId}, {"totalSizes", sizes},         {"groups", groups},
                       {"entries", entries},    {"companyId", data.companyId}, {"workspaces", workspaces}};
}

HoovStoreData fromJson(const QJsonObject &object)
{
    HoovStoreData data;
    // Without a stored value, the default that HoovStoreData starts with is kept; reading the
    // absent key would overwrite it with 0.
    if (object.contains("nextId"))
        data.nextId = int64Of(object.value("nextId"));
    const QJsonObject sizes = object.value("totalSizes").toObject();
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        data.totalSizes.insert(it.key(), int64Of(it.value()));
    for (const QJsonValue &value : object.value("groups").toArray()) {
        const QJsonObject o = value.toObject();
        // The values are matched to fields by position, so this order must follow the declaration
        // of the struct; the same holds for entries and workspaces below.
        data.groups.append({o.value("id").toString(), o.value("userId").toString(),
                            o.value("name").toString(), o.value("type").toString(),
                            o.value("companyId").toString(), int64Of(o.value("ctime")),
                            int64Of(o.value("mtime"))});
    }
    for (const QJsonValue &value : object.value("entries").toArray()) {
        const QJsonObject o = value.toObject();
        data.entries.append({o.value("id").toString(), o.value("groupId").toString(),
                             o.value("parentId").toString(), o.value("type").toString(),
                             o.value("name").toString(), o.value("fileId").toString(),
                             o.value("creator").toString(), int64Of(o.value("size")),
                             int64Of(o.value("ctime")), int64Of(o.value("mtime"))});
    }
    data.companyId = object.value("companyId").toString();
    for (const QJsonValue &value : object.value("workspaces").toArray()) {
        const QJsonObject o = value.toObject();
        data.workspaces.append({o.value("id").toString(), o.value("name").toString(),
                                o.value("status").toString(), textMap(o.value("extraParam").toObject())});
    }
    return data;
}

// A missing or unreadable index is an empty store.
HoovStoreData readIndex()
{
    QFile file(indexPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromJson(JsonHelper::parseDocument(file.readAll()).object());
}

// QSaveFile collects the output in a temporary file and replaces the index only on commit, so a
// failure leaves the previous index in place. The result of file.write needs no check here because
// commit also returns false after a failed write.
bool write(const HoovStoreData &data)
{
    // QSaveFile does not create directories, so the root must exist before the open.
    QDir().mkpath(HoovStore::rootDir());
    QSaveFile file(indexPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(toJson(data)).toJson());
    return file.commit();
}

// Every entry at or below `id`, the entry itself first.
QStringList subtree(const HoovStoreData &data, const QString &groupId, const QString &id)
{
    QStringList ids{id};
    // The list grows while it is scanned, and the size is read anew in each round, which gives a
    // breadth-first walk. If 5 holds 6 and 7, and 6 holds 8, the list goes from 5 to 5, 6, 7 and
    // then 5, 6, 7, 8. Parent links must not form a cycle, or the loop would not end.
    for (int i = 0; i < ids.size(); ++i) {
        for (const HoovEntry &entry : data.entries) {
            if (entry.groupId == groupId && entry.parentId == ids.at(i))
                ids.append(entry.id);
        }
    }
    return ids;
}

// Tells whether new entries may be placed under parentId. The group must exist even for the root,
// and a file is refused as a parent.
bool folderExists(const HoovStoreData &data, const QString &groupId, const QString &parentId)
{
    if (!data.group(groupId))
        return false;
    // The root has no entry of its own, so looking it up below would fail.
    if (parentId == QLatin1String("0"))
        return true;
    const HoovEntry *parent = data.entry(groupId, parentId);
    return parent && parent->type == QLatin1String("folder");
}

} // namespace

const HoovGroup *HoovStoreData::group(const QString &id) const
{
    for (const HoovGroup &group : groups) {
        if (group.id == id)
            return &group;
    }
    return nullptr;
}

// The result points into the entries list, so it must not be used after the list is changed or
// destroyed.
const HoovEntry *HoovStoreData::entry(const QString &groupId, const QString &id) const
{
    for (const HoovEntry &entry : entries) {
        if (entry.groupId == groupId && entry.id == id)
            return &entry;
    }
    return nullptr;
}

const HoovEntry *HoovStoreData::fileById(const QString &fileId) const
{
    // Folders carry an empty fileId, so an empty search would otherwise match the first folder.
    if (fileId.isEmpty())
        return nullptr;
    for (const HoovEntry &entry : entries) {
        if (entry.fileId == fileId)
            return &entry;
    }
    return nullptr;
}

// The type is part of the match, so a file and a folder with the same name under one parent are
// told apart.
const HoovEntry *HoovStoreData::child(const QString &groupId, const QString &parentId, const QString &type,
                                      const QString &name) const
{
    for (const HoovEntry &entry : entries) {
        if (entry.groupId == groupId && entry.parentId == parentId && entry.type == type &&
            entry.name == name)
            return &entry;
    }
    return nullptr;
}

QString HoovStore::rootDir()
{
    return HostProfile::dataDir() + QStringLiteral("/hoov");
}

// Content is named by fileId rather than by entry name, so equal names in different folders do not
// share a path.
QString HoovStore::contentPath(const QString &fileId)
{
    return rootDir() + QStringLiteral("/files/") + fileId;
}

// Returns a snapshot: the lock is released on return, and later updates do not show in it.
HoovStoreData HoovStore::read()
{
    QMutexLocker lock(&storeMutex());
    return readIndex();
}

// The lock spans load, change and save, so two updates cannot start from the same state and lose
// one another's edits. The index is saved even if the callback returns an empty string, so a
// callback that refuses should do so before editing. An empty answer can therefore mean a refusal
// or a failed save.
QString HoovStore::update(const std::function<QString(HoovStoreData &)> &change)
{
    QMutexLocker lock(&storeMutex());
    HoovStoreData data = readIndex();
    const QString answer = change(data);
    if (!write(data))
        return {};
    return answer;
}

QString HoovStore::addGroup(const QString &userId, const QString &type, const QString &name,
                            const QString &companyId)
{
    return update([&](HoovStoreData &data) {
        const qint64 now = nowSeconds();
        HoovGroup group{data.takeId(), userId, name, type, companyId, now, now};
        data.groups.append(group);
        return group.id;
    });
}

// Does not look for an existing folder of that name, so calling it twice adds two entries;
// ensureFolderPath is the one that reuses folders.
QString HoovStore::addFolder(const QString &groupId, const QString &parentId, const QString &name)
{
    return update([&](HoovStoreData &data) -> QString {
        if (!folderExists(data, groupId, parentId))
            return {};
        const qint64 now = nowSeconds();
        // Cannot be null here, because folderExists has already found the group.
        const HoovGroup *group = data.group(groupId);
        HoovEntry folder{
            data.takeId(), groupId, parentId, QStringLiteral("folder"), name, {}, group->userId, 0, now, now};
        data.entries.append(folder);
        return folder.id;
    });
}

// Walks down from the root, reusing folders that exist and creating the rest, all in one save.
// With path a, b and an existing a of id 4, parentId goes from "0" to "4", then b is created under
// 4 and its id is returned. An empty path returns "0", and an unknown group an empty string.
QString HoovStore::ensureFolderPath(const QString &groupId, const QStringList &path)
{
    return update([&](HoovStoreData &data) -> QString {
        const HoovGroup *group = data.group(groupId);
        if (!group)
            return {};
        const QString creator = group->userId;
        QString parentId = QStringLiteral("0");
        for (const QString &name : path) {
            if (const HoovEntry *folder = data.child(groupId, parentId, QStringLiteral("folder"), name)) {
                parentId = folder->id;
                continue;
            }
            const qint64 now = nowSeconds();
            HoovEntry folder{data.takeId(), groupId, parentId, QStringLiteral("folder"), name, {}, creator, 0,
                             now,           now};
            data.entries.append(folder);
            parentId = folder.id;
        }
        return parentId;
    });
}

// Adds a file, or replaces the content of one with the same name under the same parent. Replacing
// keeps the entry's id, fileId, creator and creation time; only size and modification time change.
QString HoovStore::addFile(const QString &groupId, const QString &parentId, const QString &name,
                           const QByteArray &content, const QString &creator)
{
    return update([&](HoovStoreData &data) -> QString {
        if (!folderExists(data, groupId, parentId))
            return {};
        const qint64 now = nowSeconds();
        // Points into data.entries, so nothing may be appended to that list until its last use
        // below.
        HoovEntry *existing = nullptr;
        for (HoovEntry &entry : data.entries) {
            if (entry.groupId == groupId && entry.parentId == parentId &&
                entry.type == QLatin1String("file") && entry.name == name)
                existing = &entry;
        }
        const QString fileId = existing ? existing->fileId : data.takeId();
        QDir().mkpath(rootDir() + QStringLiteral("/files"));
        QSaveFile file(contentPath(fileId));
        // The content is committed before an entry is added, so a failed or short write leaves no
        // new entry pointing at absent bytes.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            return {};
        if (existing) {
            existing->size = content.size();
            existing->mtime = now;
            return existing->id;
        }
        // A new file uses two ids: the one taken above names its content, and this one identifies
        // the entry.
        HoovEntry entry{data.takeId(),  groupId, parentId, QStringLiteral("file"), name, fileId, creator,
                        content.size(), now,     now};
        data.entries.append(entry);
        return entry.id;
    });
}

bool HoovStore::removeEntry(const QString &groupId, const QString &id)
{
    const QString removed = update([&](HoovStoreData &data) -> QString {
        if (!data.entry(groupId, id))
            return {};
        // Collected before anything is removed, because the walk needs the parent links of the
        // entries about to go.
        const QStringList ids = subtree(data, groupId, id);
        // Going backwards keeps removeAt from shifting entries not yet visited: removing index 3
        // moves only those from 4 up, which are already done.
        for (int i = data.entries.size() - 1; i >= 0; --i) {
            const HoovEntry &entry = data.entries.at(i);
            if (entry.groupId != groupId || !ids.contains(entry.id))
                continue;
            // Must come before removeAt, since entry refers to the list element that call removes.
            // Folders have no content to delete.
            if (!entry.fileId.isEmpty())
                QFile::remove(contentPath(entry.fileId));
            data.entries.removeAt(i);
        }
        return id;
    });
    // False means that the entry was not found or that the index could not be saved.
    return !removed.isEmpty();
}

// Replaces any earlier total for the user. The empty string returned by the callback carries no
// meaning here, and a failed save is not reported.
void HoovStore::setTotalSize(const QString &userId, qint64 bytes)
{
    update([&](HoovStoreData &data) {
        data.totalSizes.insert(userId, bytes);
        return QString();
    });
}

// Replaces the company id and the whole workspace list together, so workspaces absent from the new
// list are dropped rather than merged.
void HoovStore::setWorkspaces(const QString &companyId, const QList<HoovWorkspace> &workspaces)
{
    update([&](HoovStoreData &data) {
        data.companyId = companyId;
        data.workspaces = workspaces;
        return QString();
    });
}

} // namespace khost
