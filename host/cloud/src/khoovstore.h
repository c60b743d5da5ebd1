// The user's cloud documents as the stand-in of the cloud-documents client
// keeps them: one JSON index "<dataDir>/hoov/store.json" of groups, folders,
// files, quotas and workspaces, and the content of each file in
// "<dataDir>/hoov/files/<fileId>". Ids are decimal numbers, as the client's
// state answers carry them as JSON numbers; "0" is the top level of a group.
//
// Every operation reads the index from disk and writes it back when it changed,
// so a change of the host profile root takes effect at once.
// Thread-safety: every member may be called from any thread; one lock
// serialises them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace khost {

struct HoovGroup
{
    QString id;
    QString userId;
    QString name;
    QString type;
    QString companyId;
    qint64 ctime = 0;
    qint64 mtime = 0;
};

struct HoovEntry
{
    QString id;
    QString groupId;
    QString parentId;
    QString type; // "folder" or "file"
    QString name;
    QString fileId; // files only
    QString creator;
    qint64 size = 0;
    qint64 ctime = 0;
    qint64 mtime = 0;
};

struct HoovWorkspace
{
    QString id;
    QString name;
    QString status;
    QMap<QString, QString> extraParam;
};

struct HoovStoreData
{
    qint64 nextId = 1000;
    QMap<QString, qint64> totalSizes; // by user id
    QList<HoovGroup> groups;
    QList<HoovEntry> entries; // in the order the client lists them
    QString companyId;
    QList<HoovWorkspace> workspaces;

    QString takeId() { return QString::number(nextId++); }
    const HoovGroup *group(const QString &id) const;
    const HoovEntry *entry(const QString &groupId, const QString &id) const;
    const HoovEntry *fileById(const QString &fileId) const;
    // The folder's child of that type and name, or null.
    const HoovEntry *child(const QString &groupId, const QString &parentId, const QString &type,
                           const QString &name) const;
};

class HoovStore
{
public:
    static constexpr qint64 kDefaultTotalSize = 1024LL * 1024 * 1024;

    static QString rootDir();
    static QString contentPath(const QString &fileId);

    static HoovStoreData read();
    // Runs `change` on the index and writes it back; returns what `change` returned.
    static QString update(const std::function<QString(HoovStoreData &)> &change);

    static QString addGroup(const QString &userId, const QString &type, const QString &name,
                            const QString &companyId);
    // Empty when the group or the parent folder does not exist.
    static QString addFolder(const QString &groupId, const QString &parentId, const QString &name);
    // The folders of `path` below the group's top level, made where missing; the id
    // of the last one ("0" for an empty path), or empty when the group does not exist.
    static QString ensureFolderPath(const QString &groupId, const QStringList &path);
    // Stores a file, replacing the content of a file of that name in the folder.
    // Returns the entry id, or empty when the folder does not exist or the content
    // cannot be written.
    static QString addFile(const QString &groupId, const QString &parentId, const QString &name,
                           const QByteArray &content, const QString &creator);
    // Removes the entry (a folder with everything under it); false when absent.
    static bool removeEntry(const QString &groupId, const QString &id);
    static void setTotalSize(const QString &userId, qint64 bytes);
    static void setWorkspaces(const QString &companyId, const QList<HoovWorkspace> &workspaces);
};

} // namespace khost
