/*
 * Checks an upload's local file, reads its size, name and digests, and makes its preview images.
 * Hashing and image decoding run on a worker that fills a private copy or result; the reply, back
 * on the action's side, moves the outcome into the shared record and only then reports. The
 * picture step reads the suffix from that record, so the file information has to be filled in
 * before it runs. Preview folders pass from the worker to the reply and from there to the action,
 * whose destructor removes them.
 */
#include "kugcasyncactions.h"

#include "kfabroresourceugcservice.h"

#include <kthreadrunner.h>
#include <kxapphelpers.h>
#include <kxcloudfileproxyex.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

const int kDefaultRunner = 0;
// A page-given preview keeps its size up to this side.
const int kLargestGivenPreviewSide = 4096;

KThreadTaskLocation here(const char *function, int line)
{
    return KThreadTaskLocation(function, "kugcasyncactions", line);
}

} // namespace

namespace ugcdetail {

// `folder` is written only on success, so a caller that finds it empty has nothing to remove. With
// a non-empty path the caller also takes over the directory and has to delete it.
QString writeThumbnail(const QImage &image, const QString &sourcePath, QString *folder)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kfabro_ugc_XXXXXX")); // mode 0700
    if (!dir.isValid())
        return QString();
    // The name is cut at its first dot, so "cat.v2.jpg" gives "cat" and the file "cat_1.png". The
    // thumbnail upload takes everything behind the first dot as the suffix and so gets a plain
    // "png".
    QString base = QFileInfo(sourcePath).fileName().section(QLatin1Char('.'), 0, 0);
    base = sanitizedPathComponent(base);
    if (base.isEmpty())
        base = QStringLiteral("thumb");
    const QString path = QDir::toNativeSeparators(dir.path() + QLatin1Char('/') + base + QStringLiteral("_1.png"));
    if (!image.save(path, "png", 75))
        return QString(); // the folder goes with `dir`
    dir.setAutoRemove(false);
    if (folder)
        *folder = dir.path();
    return path;
}

} // namespace ugcdetail

// ---- File check ----

KUgcResourceFileCheckAction::KUgcResourceFileCheckAction(QPointer<KxCloudFileProxyEx> proxy)
    : m_proxy(std::move(proxy))
{}

void KUgcResourceFileCheckAction::exec()
{
    if (!m_proxy || !m_info) {
        failDefault();
        return;
    }
    if (!KFabroResourceUgcService::isRegularFile(m_info->localFilePath)) {
        fail();
        return;
    }
    // The limit itself is already too much. This early test saves the storage query for a file
    // that could not be uploaded anyway.
    if (QFileInfo(m_info->localFilePath).size() >= KFabroResourceUgcService::kFileSizeLimit) {
        failWith(KUgcEnum::FILE_SIZE_OVER_LIMIT);
        return;
    }
    const QPointer<KUgcResourceFileCheckAction> self(this);
    KFabroResourceUgcService::queryStorage(this, m_proxy, [self](bool ok, qint64 used, qint64 total) {
        if (self)
            self->onStorageInfo(ok, used, total);
    });
}

void KUgcResourceFileCheckAction::onStorageInfo(bool ok, qint64 used, qint64 total)
{
    if (!m_proxy) {
        failDefault();
        return;
    }
    if (!ok) {
        // No answer within the limit: the free space is not known.
        failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
        return;
    }
    if (m_proxy->isWorkspaceForbidden()) {
        failWith(KUgcEnum::CLOUD_PERSONAL_WORKSPACE_FORBID);
        return;
    }
    // Time has passed since exec: the file may have been deleted, replaced or grown while the
    // query was under way, so both of its tests run again before the sizes are compared.
    if (!KFabroResourceUgcService::isRegularFile(m_info->localFilePath)) {
        fail();
        return;
    }
    const qint64 size = QFileInfo(m_info->localFilePath).size();
    if (size >= KFabroResourceUgcService::kFileSizeLimit) {
        failWith(KUgcEnum::FILE_SIZE_OVER_LIMIT);
        return;
    }
    // The file must leave some space over: with total 100 and used 90, a size of 9 passes and 10
    // is refused. When used exceeds total, the difference is negative and even an empty file is
    // refused.
    if (size >= total - used) {
        failWith(KUgcEnum::CLOUD_SPACE_NOT_ENOUGH);
        return;
    }
    succeed();
}

// ---- File information ----

void KUgcResourceFileInfoAction::exec()
{
    auto own = std::make_shared<KUgcResourceInfo>(copy());
    if (!KFabroResourceUgcService::isRegularFile(own->localFilePath)) {
        const auto callback = failureCallback;
        callback(*own);
        return;
    }
    auto digestFailed = std::make_shared<bool>(false);
    const QPointer<KUgcResourceFileInfoAction> self(this);
    fabro::KTaskSchduler::postTaskAndReply(
        kDefaultRunner,
        [own, digestFailed](const volatile bool &) {
            const QFileInfo file(own->localFilePath);
            // Only the part behind the last dot counts: "Photo.JPG" gives "jpg" and "a.tar.gz"
            // gives "gz".
            own->suffix = file.suffix().toLower();
            own->size = static_cast<quint64>(qMax<qint64>(0, file.size()));
            own->name = file.fileName();
            const QVariantMap digests = KFabroResourceUgcService::fileDigests(file.absoluteFilePath());
            *digestFailed = digests.isEmpty();
            own->md5 = QString::fromLatin1(digests.value(QStringLiteral("md5")).toByteArray());
            own->sha1 = QString::fromLatin1(digests.value(QStringLiteral("sha1")).toByteArray());
        },
        here("KUgcResourceFileInfoAction::exec", __LINE__),
        [self, own, digestFailed](const volatile bool &) {
            if (!self || !self->m_info)
                return;
            // Just these five fields are copied, not the whole record, so a change made to another
            // field while the worker ran is kept. They are set before the error tests, so a digest
            // failure also reports the size and name.
            KUgcResourceInfo &shared = *self->m_info;
            shared.size = own->size;
            shared.suffix = own->suffix;
            shared.name = own->name;
            shared.md5 = own->md5;
            shared.sha1 = own->sha1;
            // The worker sets no error code, so one found here was already in the record when exec
            // copied it.
            if (own->errorCode != KUgcEnum::SUCCESS) {
                const auto callback = self->failureCallback;
                callback(*own);
                return;
            }
            // A file that cannot be read has no digest: the cloud would get a file without one.
            if (*digestFailed) {
                self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                return;
            }
            self->progress(100);
            self->succeed();
        });
}

// ---- Previews given by the page ----

KUgcGeneralPrepareAction::~KUgcGeneralPrepareAction()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

void KUgcGeneralPrepareAction::exec()
{
    if (!m_info) {
        failDefault();
        return;
    }
    const QStringList given = m_info->localThumbFilePaths;
    if (given.isEmpty()) {
        fail();
        return;
    }
    // One unusable entry fails the whole step before any decoding starts. A file exactly as large
    // as the bound still passes.
    for (const QString &path : given) {
        if (!KFabroResourceUgcService::isRegularFile(path) ||
            QFileInfo(path).size() > KFabroResourceUgcService::maxThumbSourceSize()) {
            failWith(KUgcEnum::GENERATE_THUMB_IMAGE_ERROR);
            return;
        }
    }
    // Filled by the worker and read by the reply that follows it, so it needs no lock. `folder`
    // stays empty unless every preview was written.
    struct Result
    {
        QStringList paths;
        QString folder;
        bool ok = true;
    };
    auto result = std::make_shared<Result>();
    const QPointer<KUgcGeneralPrepareAction> self(this);
    fabro::KTaskSchduler::postTaskAndReply(
        kDefaultRunner,
        [given, result](const volatile bool &) {
            QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kfabro_ugc_XXXXXX"));
            if (!dir.isValid()) {
                result->ok = false;
                return;
            }
            int index = 0;
            for (const QString &path : given) {
                const QImage image = KFabroResourceUgcService::loadScaledImage(path, kLargestGivenPreviewSide);
                const QString out = QDir::toNativeSeparators(
                    dir.path() + QStringLiteral("/preview%1_1.png").arg(++index));
                // Returning here lets `dir` delete the previews already written: if the third of
                // three fails, the first two go as well.
                if (image.isNull() || !image.save(out, "png", 75)) {
                    result->ok = false;
                    return;
                }
                result->paths.append(out);
            }
            dir.setAutoRemove(false);
            result->folder = dir.path();
        },
        here("KUgcGeneralPrepareAction::exec", __LINE__),
        [self, result](const volatile bool &) {
            // Without the action no destructor will clear the folder, so the reply has to.
            if (!self || !self->m_info) {
                if (!result->folder.isEmpty())
                    QDir(result->folder).removeRecursively();
                return;
            }
            self->m_folder = result->folder;
            if (!result->ok) {
                self->failWith(KUgcEnum::GENERATE_THUMB_IMAGE_ERROR);
                return;
            }
            // The list is replaced, not extended: the paths the page gave must not stay beside the
            // rewritten PNGs, or the upload would send them too.
            self->m_info->localThumbFilePaths = result->paths;
            self->progress(100);
            self->succeed();
        });
}

// ---- Pictures and icons ----

KUgcPicturePrepareAction::~KUgcPicturePrepareAction()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

// The file's extension plays no part: a PNG renamed to "x.gif" is reported as "png" and does not
// match "gif". An unreadable file has an empty format and matches nothing.
bool KUgcPicturePrepareAction::isImageFormat(const QString &format, const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return QString::fromLatin1(reader.format()).compare(format, Qt::CaseInsensitive) == 0;
}

void KUgcPicturePrepareAction::exec()
{
    if (!m_info) {
        failDefault();
        return;
    }
    if (!KFabroResourceUgcService::isRegularFile(m_info->localFilePath)) {
        fail();
        return;
    }
    if (m_info->suffix.toLower() == ownFormat()) {
        // Its own preview: only when its content is of that format and its
        // header's size within the bound that every preview keeps.
        QImageReader reader(m_info->localFilePath);
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.size();
        // The cast comes before the product because int would overflow: 40000 by 40000 pixels at 4
        // bytes are 6,400,000,000, above the int maximum of 2,147,483,647.
        if (isImageFormat(ownFormat(), m_info->localFilePath) && size.isValid() && !size.isEmpty() &&
            qint64(size.width()) * size.height() * 4 <= KFabroResourceUgcService::kMaxThumbPixelBytes) {
            m_info->localThumbFilePaths.append(m_info->localFilePath);
            progress(100);
            succeed();
        } else {
            failWith(KUgcEnum::GENERATE_THUMB_IMAGE_ERROR);
        }
        return;
    }
    processImageCompress(largestSide());
}

// `side` bounds the decoded image, 800 for pictures and 256 for icons. The worker reports through
// errorCode in its copy, and the folder travels separately so that the reply can remove it when
// the action has gone.
void KUgcPicturePrepareAction::processImageCompress(int side)
{
    auto own = std::make_shared<KUgcResourceInfo>(copy());
    auto folder = std::make_shared<QString>();
    const QPointer<KUgcPicturePrepareAction> self(this);
    fabro::KTaskSchduler::postTaskAndReply(
        kDefaultRunner,
        [own, folder, side](const volatile bool &) {
            const QFileInfo file(own->localFilePath);
            if (file.size() > KFabroResourceUgcService::maxThumbSourceSize())
                return; // too large to decode: no preview, no error
            const QImage image = KFabroResourceUgcService::loadScaledImage(file.absoluteFilePath(), side);
            if (image.isNull()) {
                own->errorCode = KUgcEnum::GENERATE_THUMB_IMAGE_ERROR;
                return;
            }
            const QString path = ugcdetail::writeThumbnail(image, own->localFilePath, folder.get());
            if (path.isEmpty()) {
                own->errorCode = KUgcEnum::GENERATE_THUMB_IMAGE_ERROR;
                return;
            }
            own->localThumbFilePaths.append(path);
        },
        here("KUgcPicturePrepareAction::processImageCompress", __LINE__),
        [self, own, folder](const volatile bool &) {
            if (!self || !self->m_info) {
                if (!folder->isEmpty())
                    QDir(*folder).removeRecursively();
                return;
            }
            self->m_folder = *folder;
            if (own->errorCode != KUgcEnum::SUCCESS) {
                self->failWith(own->errorCode);
                return;
            }
            // For a source too large to decode this list is the one the record had before, so the
            // step succeeds without a new preview.
            self->m_info->localThumbFilePaths = own->localThumbFilePaths;
            self->progress(100);
            self->succeed();
        });
}

// ---- Video ----

void KUgcVideoPrepareAction::exec()
{
    if (!m_info) {
        failDefault();
        return;
    }
    if (!KFabroResourceUgcService::isRegularFile(m_info->localFilePath)) {
        fail();
        return;
    }
    // No preview is made for a video; localThumbFilePaths stays as it was.
    progress(100);
    succeed();
}
