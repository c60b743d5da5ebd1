// The local steps of an upload: the file check (a regular file below the size
// limit that fits the user's free cloud space, the personal workspace not
// forbidden), the file information (size, name, suffix, MD5 and SHA-1, on the
// "default" runner) and the preparation of the preview images by kind.
//
// Previews become public objects on the object storage: a picture's or an
// icon's thumbnail is decoded (bounded by its header's size) and written as
// PNG into a private folder of the action's own, and previews a page names
// are decoded and written again the same way, so no raw bytes of another file
// leave the machine. Those folders go with the action (and so with its task).
// Worker replies find their action through a guarded pointer and are dropped
// when it is gone (a cancelled task).
// Thread-safety: the UI thread; the workers touch only private copies.
#pragma once

#include "kugcasyncaction.h"

#include <QPointer>
#include <QStringList>

class KxCloudFileProxyEx;

class KUgcResourceFileCheckAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    explicit KUgcResourceFileCheckAction(QPointer<KxCloudFileProxyEx> proxy);
    void exec() override;

private:
    void onStorageInfo(bool ok, qint64 used, qint64 total);

    QPointer<KxCloudFileProxyEx> m_proxy;
};

class KUgcResourceFileInfoAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    void exec() override;
};

// The previews of a kind cut from a document, given by the page.
class KUgcGeneralPrepareAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    ~KUgcGeneralPrepareAction() override;
    void exec() override;

private:
    QString m_folder;
};

class KUgcPicturePrepareAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    ~KUgcPicturePrepareAction() override;
    void exec() override;
    // Whether an image reader that decides from the content reads `format` there.
    static bool isImageFormat(const QString &format, const QString &path);

protected:
    virtual QString ownFormat() const { return QStringLiteral("gif"); }
    virtual int largestSide() const { return 800; }
    void processImageCompress(int largestSide);

private:
    QString m_folder;
};

class KUgcIconPrepareAction : public KUgcPicturePrepareAction
{
    Q_OBJECT
protected:
    QString ownFormat() const override { return QStringLiteral("svg"); }
    int largestSide() const override { return 256; }
};

class KUgcVideoPrepareAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    void exec() override;
};

namespace ugcdetail {
// Writes `image` as "<folder>/<name>_1.png" (quality 75) in a new private
// folder below the temporary folder; the path, or empty (and no folder) when
// it cannot be written. `folder` receives the folder made.
QString writeThumbnail(const QImage &image, const QString &sourcePath, QString *folder);
} // namespace ugcdetail
