#include "itemfolders.h"

#include "kfabrolog.h"

#include <krt/krt.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

// A folder that is there is left as it is: the capture asks for its folders
// many times, and making each again costs a system call for every level.
void ensureFolder(const QString &path)
{
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
}

// The absolute path in Qt's form with a trailing separator, created when missing.
QString madeFolder(const QString &path)
{
    ensureFolder(path);
    return QDir(path).absolutePath() + QDir::separator();
}

// The temporary clipboard folder in Qt's form, created when missing.
QString clipboardTempFolder()
{
    const QString path = QDir::tempPath() + QDir::separator() + QStringLiteral("fabroclipboard");
    QDir().mkpath(path);
    return path;
}

QString madeTempSubFolder(const QString &name)
{
    const QString path = clipboardTempFolder() + QDir::separator() + name;
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

// The value itself stays out of the log: it came from outside.
void logRefused(const char *what)
{
    KFabroLog::instance()->log(QStringLiteral("itemfolders: refused %1").arg(QLatin1String(what)),
                               KFabroLog::Error);
}

// Plain character tests, no pattern objects: the module's end checks md5s
// while its statics are being destroyed at the unload.
bool isLowerHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

bool isHexDigit(QChar c)
{
    return isLowerHexDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The item being completed on this thread, if any. A plain pointer: a
// thread-local object with a destructor would keep the module loaded.
thread_local const StagedItemFolder *t_staged = nullptr;

// Sub-folders to walk into: symbolic links are left out, so that a link to a
// parent cannot make a walk endless.
const QDir::Filters kSubFolders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
const QDir::SortFlags kByName = QDir::Name | QDir::IgnoreCase;

} // namespace

QString getClipboardHomeDir()
{
    const QString path =
        krt::dirs::officeHome() + QDir::separator() + QStringLiteral("fabroclipboard") + QDir::separator();
    ensureFolder(path);
    return path;
}

QString getDefaultItemDir()
{
    return madeFolder(getClipboardHomeDir() + QStringLiteral("default"));
}

QString getStorageDir()
{
    const QString path = getDefaultItemDir() + QStringLiteral("storage") + QDir::separator();
    QDir().mkpath(path);
    return path;
}

QString getUserClipboardDir(const QString &userId)
{
    if (userId.isEmpty())
        return getClipboardHomeDir();
    // The id comes from the account service and names a folder.
    if (!isBareFileName(userId)) {
        logRefused("a user id that is no folder name");
        return QString();
    }
    return madeFolder(getClipboardHomeDir() + userId);
}

QString getUserCollectDir(const QString &userId)
{
    if (userId.isEmpty())
        return QString();
    const QString userDir = getUserClipboardDir(userId);
    if (userDir.isEmpty())
        return QString();
    return madeFolder(userDir + QStringLiteral("collect"));
}

QString getItemBaseDir(bool collected)
{
    return collected ? getUserCollectDir(currentUserId()) : getDefaultItemDir();
}

QString getClipboardTempDir()
{
    return QDir::toNativeSeparators(clipboardTempFolder()) + QDir::separator();
}

QString getCloudFilesDir()
{
    return madeTempSubFolder(QStringLiteral("cloudfiles"));
}

QString getAutoCloudFilesDir()
{
    return madeTempSubFolder(QStringLiteral("autocloudfiles"));
}

bool isItemMd5(const QString &text)
{
    return text.size() == 32 && std::all_of(text.cbegin(), text.cend(), isLowerHexDigit);
}

bool isFolderId(const QString &text)
{
    // {8-4-4-4-12}
    static constexpr int kDashes[] = {9, 14, 19, 24};
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return false;
    for (int i = 1; i < 37; ++i) {
        const bool dash = std::find(std::begin(kDashes), std::end(kDashes), i) != std::end(kDashes);
        if (dash ? text.at(i) != QLatin1Char('-') : !isHexDigit(text.at(i)))
            return false;
    }
    return true;
}

bool isBareFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.isNull())
            return false;
    }
    return true;
}

QString itemFolderIn(const QString &baseDir, const QString &md5)
{
    if (baseDir.isEmpty())
        return QString();
    if (!isItemMd5(md5)) {
        logRefused("an item id that is no md5");
        return QString();
    }
    const QString staged = StagedItemFolder::folderOf(baseDir, md5);
    return staged.isEmpty() ? baseDir + md5 : staged;
}

StagedItemFolder::StagedItemFolder(const QString &md5, const QString &folder)
    : m_md5(md5), m_historyDir(getDefaultItemDir()), m_folder(folder)
{
    t_staged = this;
}

StagedItemFolder::~StagedItemFolder()
{
    t_staged = nullptr;
}

QString StagedItemFolder::folderOf(const QString &historyDir, const QString &md5)
{
    const StagedItemFolder *staged = t_staged;
    if (!staged || staged->m_md5 != md5 || staged->m_historyDir != historyDir)
        return QString();
    return staged->m_folder;
}

QString itemFolderPath(const QString &md5, bool collected)
{
    return itemFolderIn(getItemBaseDir(collected), md5);
}

QString collectItemFolderPath(const QString &userId, const QString &md5)
{
    return itemFolderIn(getUserCollectDir(userId), md5);
}

QString itemFilePath(const QString &itemFolder, const QString &fileName)
{
    if (itemFolder.isEmpty())
        return QString();
    if (!isBareFileName(fileName)) {
        logRefused("a file name that leaves its item folder");
        return QString();
    }
    return itemFolder + QDir::separator() + fileName;
}

QString clipboardTempFilePath(const QString &fileName)
{
    if (!isBareFileName(fileName)) {
        logRefused("a temporary file name that leaves its folder");
        return QString();
    }
    return getClipboardTempDir() + fileName;
}

QString storageFilePath(const QString &fileName)
{
    if (!isBareFileName(fileName)) {
        logRefused("a storage file name that leaves its folder");
        return QString();
    }
    return getStorageDir() + fileName;
}

QString fileNamePart(const QString &path)
{
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

bool isPathInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // Resolve links of what exists; the rest of the path cannot hold any. A
    // dangling link resolves to nothing, which lies inside no folder.
    auto resolved = [](const QString &text) {
        QString existing = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
        QString rest;
        while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
            const int slash = existing.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                return QDir::cleanPath(existing + rest);
            rest.prepend(existing.mid(slash));
            existing.truncate(slash);
        }
        return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + rest);
    };
    const QString inner = resolved(path);
    const QString outer = resolved(folder);
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

bool copyDirectory(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).isDir())
        return false;
    if (!QDir().mkpath(target))
        return false;
    const QDir from(source);
    bool complete = true;
    for (const QString &name : from.entryList(kSubFolders, kByName)) {
        const QString to = target + QDir::separator() + name;
        if (!copyDirectory(source + QDir::separator() + name, to))
            complete = false;
    }
    for (const QString &name : from.entryList(QDir::Files, kByName)) {
        const QString to = target + QDir::separator() + name;
        // A file already present is kept: a copy never overwrites.
        if (QFileInfo(to).isFile())
            continue;
        if (!QFile::copy(source + QDir::separator() + name, to))
            complete = false;
    }
    return complete;
}

bool copyItemToCollectDir(const QString &userId, const QString &md5)
{
    if (userId.isEmpty())
        return false;
    const QString target = collectItemFolderPath(userId, md5);
    if (target.isEmpty())
        return false;
    if (QFileInfo(target).isDir())
        return true;
    const QString source = itemFolderIn(getDefaultItemDir(), md5);
    if (copyDirectory(source, target))
        return true;
    // A partial copy would pass for the collected item from now on, since a
    // collected copy is never refreshed.
    removeOutdatedPath(target);
    return false;
}

bool removeOutdatedPath(const QString &path)
{
    // An empty path would name the current folder.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

bool removeCollectItemDir(const QString &userId, const QString &md5)
{
    // Nobody's collect folder holds nothing.
    if (userId.isEmpty())
        return true;
    const QString folder = collectItemFolderPath(userId, md5);
    if (folder.isEmpty())
        return false;
    return removeOutdatedPath(folder);
}

QStringList listDirEntries(const QString &folder)
{
    QStringList paths;
    if (folder.isEmpty())
        return paths;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, kByName);
    for (const QFileInfo &entry : entries)
        paths.append(entry.absoluteFilePath());
    return paths;
}

qint64 getFolderSize(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    // One listing for the files and the sub-folders: a capture asks this of
    // every new item's folder.
    qint64 size = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (!entry.isDir())
            size += entry.size();
        else if (!entry.isSymLink())
            size += getFolderSize(folder + QDir::separator() + entry.fileName());
    }
    return size;
}

qint64 getHistoryFolderSize()
{
    return getFolderSize(getDefaultItemDir());
}
