#include "itemarchive.h"

#include "itemfolders.h"
#include "kfabrolog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>

#include <unzip.h>
#include <zip.h>

namespace {

// General purpose flag bit 11: the entry's name is UTF-8.
const uLong kUtf8NameFlag = 0x800;
// The MS-DOS directory attribute in an entry's external attributes.
const uLong kDosDirectoryAttribute = 0x10;
const qint64 kChunkBytes = 65536;

zip_fileinfo entryInfo(const QFileInfo &file)
{
    zip_fileinfo info{};
    const QDateTime time = file.lastModified();
    const QDate date = time.date();
    // Zip dates start in 1980.
    if (date.isValid() && date.year() >= 1980) {
        info.tmz_date.tm_year = static_cast<uInt>(date.year());
        info.tmz_date.tm_mon = static_cast<uInt>(date.month() - 1);
        info.tmz_date.tm_mday = static_cast<uInt>(date.day());
        info.tmz_date.tm_hour = static_cast<uInt>(time.time().hour());
        info.tmz_date.tm_min = static_cast<uInt>(time.time().minute());
        info.tmz_date.tm_sec = static_cast<uInt>(time.time().second());
    } else {
        info.tmz_date.tm_year = 1980;
        info.tmz_date.tm_mday = 1;
    }
    if (file.isDir())
        info.external_fa = kDosDirectoryAttribute;
    return info;
}

bool openEntry(zipFile zip, const QByteArray &name, const QFileInfo &file)
{
    const zip_fileinfo info = entryInfo(file);
    const bool folder = file.isDir();
    const int zip64 = !folder && file.size() >= 0xffffffffLL ? 1 : 0;
    return zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   folder ? 0 : Z_DEFLATED, folder ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                   DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NameFlag,
                                   zip64) == ZIP_OK;
}

bool addFolderEntry(zipFile zip, const QString &relative, const QFileInfo &folder)
{
    if (!openEntry(zip, (relative + QLatin1Char('/')).toUtf8(), folder))
        return false;
    return zipCloseFileInZip(zip) == ZIP_OK;
}

bool addFileEntry(zipFile zip, const QString &relative, const QFileInfo &file)
{
    QFile input(file.absoluteFilePath());
    if (!input.open(QIODevice::ReadOnly))
        return false;
    if (!openEntry(zip, relative.toUtf8(), file))
        return false;
    bool written = true;
    while (written && !input.atEnd()) {
        const QByteArray chunk = input.read(kChunkBytes);
        if (chunk.isEmpty() && !input.atEnd()) {
            written = false;
            break;
        }
        written = zipWriteInFileInZip(zip, chunk.constData(), static_cast<unsigned>(chunk.size())) == ZIP_OK;
    }
    const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
    return written && closed;
}

// The reader refuses an archive without entries; such an archive is only its
// end record, with both entry counts 0, within the file's last 64 KiB + 22.
bool isArchiveWithoutEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 tail = qMin<qint64>(file.size(), 65535 + 22);
    if (tail < 22 || !file.seek(file.size() - tail))
        return false;
    const QByteArray bytes = file.read(tail);
    const int at = bytes.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (at < 0 || bytes.size() - at < 22)
        return false;
    const auto byte = [&](int offset) { return static_cast<unsigned char>(bytes.at(at + offset)); };
    return byte(8) == 0 && byte(9) == 0 && byte(10) == 0 && byte(11) == 0;
}

QString currentEntryName(unzFile zip, bool &ok)
{
    unz_file_info64 info{};
    ok = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
    if (!ok)
        return QString();
    QByteArray name(static_cast<int>(info.size_filename) + 1, '\0');
    ok = unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                 0) == UNZ_OK;
    name.truncate(static_cast<int>(info.size_filename));
    return QString::fromUtf8(name);
}

bool extractCurrentFile(unzFile zip, const QString &target)
{
    if (QFileInfo(target).isDir() || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    QFile output(target);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        unzCloseCurrentFile(zip);
        return false;
    }
    QByteArray buffer(static_cast<int>(kChunkBytes), Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const int read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0)
            ok = false;
        if (read <= 0)
            break;
        if (output.write(buffer.constData(), read) != read) {
            ok = false;
            break;
        }
    }
    // A damaged entry shows only here, as a CRC error.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        ok = false;
    output.close();
    return ok;
}

void logRefusedEntry()
{
    KFabroLog::instance()->log(QStringLiteral("unzipToDir: refused an entry that leaves its folder"),
                               KFabroLog::Error);
}

bool extractEntries(unzFile zip, const QString &base)
{
    int step = unzGoToFirstFile(zip);
    while (step == UNZ_OK) {
        bool ok = false;
        const QString stored = currentEntryName(zip, ok);
        if (!ok)
            return false;
        const bool folderEntry = stored.endsWith(QLatin1Char('/')) || stored.endsWith(QLatin1Char('\\'));
        const QString name = extractionName(stored);
        if (name.isEmpty() && !folderEntry) {
            logRefusedEntry();
            return false;
        }
        if (!name.isEmpty()) {
            const QString target = base + QLatin1Char('/') + name;
            const QString parent = folderEntry ? target : QFileInfo(target).absolutePath();
            // The name cannot climb any more, but a link already in the
            // folder could still lead out of it.
            if (!isPathInside(target, base)) {
                logRefusedEntry();
                return false;
            }
            if (!QDir().mkpath(parent) || !isPathInside(parent, base))
                return false;
            if (!folderEntry && !extractCurrentFile(zip, target))
                return false;
        }
        step = unzGoToNextFile(zip);
    }
    return step == UNZ_END_OF_LIST_OF_FILE;
}

} // namespace

QString extractionName(const QString &storedName)
{
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        name.remove(0, 2);
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int climb = parts.lastIndexOf(QStringLiteral(".."));
    parts = parts.mid(climb + 1);
    parts.removeAll(QStringLiteral("."));
    return parts.join(QLatin1Char('/'));
}

bool zipDirectory(const QString &archivePath, const QString &folder)
{
    if (listDirEntries(folder).isEmpty())
        return false;
    zipFile zip = zipOpen64(QFile::encodeName(QDir::toNativeSeparators(archivePath)).constData(),
                            APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    const QDir root(folder);
    QQueue<QString> folders;
    folders.enqueue(folder);
    bool complete = true;
    while (complete && !folders.isEmpty()) {
        for (const QString &path : listDirEntries(folders.dequeue())) {
            const QFileInfo entry(path);
            const QString relative = root.relativeFilePath(path);
            if (entry.isFile()) {
                complete = addFileEntry(zip, relative, entry);
            } else if (entry.isDir() && !entry.isSymLink()) {
                // A linked folder is left out: a link to a parent would never end.
                folders.enqueue(path);
                complete = addFolderEntry(zip, relative, entry);
            }
            if (!complete)
                break;
        }
    }
    const bool closed = zipClose(zip, nullptr) == ZIP_OK;
    return complete && closed;
}

bool unzipToDir(const QString &archivePath, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    unzFile zip = unzOpen64(QFile::encodeName(QDir::toNativeSeparators(archivePath)).constData());
    if (!zip)
        return isArchiveWithoutEntries(archivePath) && QDir().mkpath(folder);
    unz_global_info64 global{};
    bool ok = unzGetGlobalInfo64(zip, &global) == UNZ_OK;
    if (ok && global.number_entry > 0) {
        const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        ok = QDir().mkpath(base) && extractEntries(zip, base);
    }
    unzClose(zip);
    return ok;
}
