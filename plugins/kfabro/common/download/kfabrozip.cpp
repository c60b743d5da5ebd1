#include "kfabrozip.h"

#include "kfabrocommonhttpaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unzip.h>

namespace fabro {

namespace {

const int kChunkBytes = 65536;

bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The reader refuses an archive without entries, which is only its end
// record (signature "PK\5\6", the entry counts at offsets 8 and 10).
bool isArchiveWithoutEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(22);
    return head.size() == 22 && head.startsWith(QByteArrayLiteral("PK\x05\x06")) && head.at(8) == 0 &&
           head.at(9) == 0 && head.at(10) == 0 && head.at(11) == 0;
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Where an entry of that name goes below `base` (a clean absolute folder);
// empty when it must not be written. Creates the folders on its way.
QString entryTarget(const QString &name, const QString &base, const QString &archive, bool folderEntry)
{
    if (!isSafeEntryName(name))
        return QString();
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString target = QDir::cleanPath(base + QLatin1Char('/') + relative);
    if (!isInside(target, base) || target == QDir::cleanPath(QFileInfo(archive).absoluteFilePath()))
        return QString();
    // The name cannot climb any more, but a link already below the folder
    // could: the folders on the way must resolve inside it, before any is made.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    if (realBase.isEmpty())
        return QString();
    const QString parent = folderEntry ? target : QFileInfo(target).absolutePath();
    QString existing = parent;
    while (existing.size() > base.size() && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    if (!isInside(QFileInfo(existing).canonicalFilePath(), realBase))
        return QString();
    if (!QDir().mkpath(parent) || !isInside(QFileInfo(parent).canonicalFilePath(), realBase))
        return QString();
    if (!folderEntry && QFileInfo(target).isSymLink())
        return QString();
    return target;
}

QString currentEntryName(unzFile zip, int &code)
{
    unz_file_info64 info{};
    code = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (code != UNZ_OK)
        return QString();
    QByteArray name(static_cast<int>(info.size_filename) + 1, '\0');
    code = unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                   nullptr, 0);
    name.truncate(static_cast<int>(info.size_filename));
    return QString::fromUtf8(name);
}

// Writes the current entry to `path`, counting its bytes into `written`.
int extractCurrentEntry(unzFile zip, const QString &path, qint64 &written)
{
    int result = unzOpenCurrentFile(zip);
    if (result != UNZ_OK)
        return result;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        unzCloseCurrentFile(zip);
        return UNZ_ERRNO;
    }
    const qint64 limit = maxInflatedBodySize();
    QByteArray buffer(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        const int read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0) {
            result = read;
            break;
        }
        if (read == 0)
            break;
        written += read;
        if (written > limit) {
            result = ZipTooLarge;
            break;
        }
        if (out.write(buffer.constData(), read) != read) {
            result = UNZ_ERRNO;
            break;
        }
    }
    const int closed = unzCloseCurrentFile(zip); // UNZ_CRCERROR for a damaged entry
    if (result == UNZ_OK)
        result = closed;
    out.close();
    if (result != UNZ_OK)
        QFile::remove(path);
    return result;
}

// Opens the archive; null, with the code to answer, when it cannot be read or has no entries.
unzFile openArchive(const QString &archive, int &code)
{
    code = -1;
    unzFile zip = unzOpen64(QFile::encodeName(archive).constData());
    if (!zip) {
        if (isArchiveWithoutEntries(archive))
            code = ZipNoEntry;
        return nullptr;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry == 0) {
        code = ZipNoEntry;
        unzClose(zip);
        return nullptr;
    }
    code = UNZ_OK;
    return zip;
}

QString cleanBase(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

int unzipFirstZipEntry(const QString &archive, const QString &folder, QString &entryName)
{
    int code = -1;
    unzFile zip = openArchive(archive, code);
    if (!zip)
        return code;
    code = unzGoToFirstFile(zip);
    if (code == UNZ_OK) {
        const QString name = currentEntryName(zip, code);
        if (code == UNZ_OK) {
            const bool folderEntry = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
            const QString target =
                folderEntry ? QString() : entryTarget(name, cleanBase(folder), archive, false);
            qint64 written = 0;
            code = target.isEmpty() ? int(ZipUnsafeEntry) : extractCurrentEntry(zip, target, written);
            if (code == UNZ_OK)
                entryName = name;
        }
    }
    unzClose(zip);
    return code;
}

int unzipAllZipEntries(const QString &archive, const QString &folder)
{
    int code = -1;
    unzFile zip = openArchive(archive, code);
    if (!zip)
        return code;
    const QString base = cleanBase(folder);
    qint64 written = 0;
    code = unzGoToFirstFile(zip);
    while (code == UNZ_OK) {
        const QString name = currentEntryName(zip, code);
        if (code != UNZ_OK)
            break;
        const bool folderEntry = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        const QString target = entryTarget(name, base, archive, folderEntry);
        if (target.isEmpty()) {
            code = ZipUnsafeEntry;
            break;
        }
        if (!folderEntry) {
            code = extractCurrentEntry(zip, target, written);
            if (code != UNZ_OK)
                break;
        }
        code = unzGoToNextFile(zip);
    }
    unzClose(zip);
    return code == UNZ_END_OF_LIST_OF_FILE ? int(UNZ_OK) : code;
}

} // namespace fabro
