// The resource handlers: for each resource type one handler knows where the
// resource's files lie on disk, whether they are there, which files must be
// downloaded and how the request is completed before it is applied.
//
// Handlers neither download nor edit the document. The caller asks, in this
// order: checkParams (a non-empty answer is the page's error), fillResourcePath,
// isResourceExist, and when that is false getDownloadList, whose files it
// hands to the batch downloads; once they are in, it applies the request
// ({"type": resType, "extInfo": args}) through the core library, which reads
// only the keys the type's handler wrote.
//
// Guarantees:
// - A resource exists only as a regular file; a folder of that name never
//   counts (the picture mask's folder, which stands for an address the page
//   did not give, is the one case in which nothing needs to exist).
// - Paths are built from cleaned names only (kfabroresourcepaths.h); a request
//   whose type or id cleans to nothing is refused by checkParams and gets no
//   path, and a description without save folder lists no file.
// Thread-safety: the UI thread; nothing is locked.
#pragma once

#include "kclassfactory.h"

#include <kfabrobatchdownload.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One insertion's request, kept while its download runs.
struct KxFabroPendingDownload
{
    QString resType;
    QString id;       // "id" of the page's "resInfo"
    QVariantMap args; // the page's whole argument map; handlers complete it
};

// What to download for a request.
struct KxFabroResDownloadInfo
{
    QString key; // set by the caller: resType followed by id
    QString saveDir;
    QList<KFabroBatchDownloadData> files; // empty: nothing to fetch
    QString extraText;                    // left empty by every handler
    bool removeDirOnFailure = false;      // the batch removes what it created
    QVariantMap extraInfo;                // left empty by every handler
};

class KxResourcesHandler : public QObject
{
    Q_OBJECT
public:
    explicit KxResourcesHandler(QObject *parent);

    virtual bool isResourceExist(KxFabroPendingDownload &request);
    virtual void fillResourcePath(KxFabroPendingDownload &request);
    virtual QString getResourceLocalPath(KxFabroPendingDownload &request);
    virtual QString getResourceName(KxFabroPendingDownload &request);
    virtual QString checkParams(KxFabroPendingDownload &request);
    virtual QVariant getApplyParam(const QString &text);
    virtual KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request);
    virtual bool isFileExist(const QString &path);

    // The request's "resInfo" and one of its texts.
    static QVariantMap resInfo(const KxFabroPendingDownload &request);
    static QString resInfoText(const KxFabroPendingDownload &request, const QString &key);
    // Whether `path` names a regular file.
    static bool isRegularFile(const QString &path);
    // One file to fetch into the save folder.
    static KFabroBatchDownloadData downloadFile(const QStringList &urls, const QString &fileName,
                                                const QString &resId, const QString &resType,
                                                int timeoutMs = -1);

protected:
    // "input json invalid. no id." when the type or the id cleans to nothing
    // (the id names the resource's folder), else empty.
    static QString checkTypeAndId(const KxFabroPendingDownload &request);
    // The resource-shop folder of (resType, id); empty when refused.
    static QString resourceFolder(const KxFabroPendingDownload &request);
};

// `folder` (created with its parents), a separator and the cleaned file name
// of `url` without its query; for an empty address the folder itself.
QString getUrlFilePathInDir(const QString &url, const QString &folder);
// The address percent-decoded as UTF-8, parsed tolerantly, without its query.
QString decodedUrlWithoutQuery(const QString &url);
// The address's text from its last "." on; all of it without ".".
QString urlExtension(const QString &url);

using KxResourcesHandlerFactory = KClassFactory<KxResourcesHandler, QString, QObject *>;
template <class Class>
using KxResourcesHandlerItem = KClassFactoryItem<KxResourcesHandler, Class, QString, QObject *>;

// The handler of each type, made on first request and kept as a child.
class KxResourcesHandlerHosts : public QObject
{
    Q_OBJECT
public:
    static KxResourcesHandlerHosts *instance();

    // The handler registered under `resType` (compared exactly); null when
    // none is. A cached handler someone deleted is made anew.
    KxResourcesHandler *getHandler(const QString &resType);

private:
    KxResourcesHandlerHosts();
    QMap<QString, QPointer<QObject>> m_handlers;
};
