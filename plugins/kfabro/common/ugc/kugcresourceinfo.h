// One user resource (a file of the user's own kept in the user's cloud space
// and resource library) and what every step of its upload, download and
// removal shares: the kinds, applications and outcome codes with the texts
// that travel to and from the page, the per-kind tables, the cloud naming
// rules and the readers of the service's replies.
//
// Wire texts are the enumeration keys in lower case ("pictures", "zolq",
// "cloud_network_error"); reading accepts any case of a key and nothing else
// (a number, "8", is no key and reads as -1).
// Thread-safety: records are values; the tables are built once, thread-safely.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class KUgcEnum
{
    Q_GADGET
public:
    enum KUgcResourceType
    {
        invalidResource = -1,
        TEMPLATE = 1,
        TABLE = 2,
        SLIDE = 3,
        FONT = 5,
        TEXTBOX = 7,
        PICTURES = 8,
        ICONS = 9,
        CHARTS = 10,
        AUDIO = 12,
        VIDEO = 13,
        SINGLESHAPE = 24,
        GROUPSHAPE = 25
    };
    Q_ENUM(KUgcResourceType)

    enum KUgcAppType
    {
        invalidApp = -1,
        ZOLQ = 1,
        QIR = 2,
        VYP = 3,
        PDF = 4
    };
    Q_ENUM(KUgcAppType)

    enum KUgcErrorCode
    {
        NO_SUPPORT = -1,
        SUCCESS = 0,
        USER_CANCEL = 1,
        CLOUD_SPACE_NOT_ENOUGH = 2,
        FILE_SIZE_OVER_LIMIT = 3,
        CLOUD_NETWORK_ERROR = 4,
        JY3_UPLOAD_ERROR = 5,
        FABRO_ADD_RECORD_ERROR = 6,
        FABRO_DELETE_RECORD_ERROR = 7,
        TASK_ID_NOT_FOUND = 8,
        GENERATE_THUMB_IMAGE_ERROR = 9,
        NOT_SUPPORT_FORMAT_SELECTED_ERROR = 10,
        CLOUD_CACHE_IS_FULL_ERROR = 11,
        CLOUD_PERSONAL_WORKSPACE_FORBID = 12,
        USER_SELECT_MIX_TYPE_ERROR = 13,
        INTERNAL_ERROR_CODE_BASE = 65535,
        CLOUD_FILE_NOT_FOUND_ERROR = 65536
    };
    Q_ENUM(KUgcErrorCode)
};

struct KUgcResourceInfo
{
    QString id;
    int resType = KUgcEnum::invalidResource;
    int appType = KUgcEnum::invalidApp;
    QString name;
    quint64 size = 0;
    QString md5;
    QString sha1; // never read from or written to the page's maps
    QString suffix;
    QString cloudFileId;
    QStringList previewCdnLinks;     // written to the maps only
    QString localFilePath;
    QStringList localThumbFilePaths; // read from the maps only
    int errorCode = KUgcEnum::SUCCESS;
    QVariantMap internExtraInfo;     // written to the maps only

    // From a page's "resInfo"; missing keys leave the defaults.
    static KUgcResourceInfo fromVariantMap(const QVariantMap &map);
    // The twelve keys of the page's record.
    QVariantMap toVariantMap() const;
};

Q_DECLARE_METATYPE(KUgcResourceInfo)

// The lower-case key of a value; empty for a number that is no key.
QString ugcResourceTypeText(int type);
QString ugcAppTypeText(int app);
QString ugcErrorCodeText(int code);
// The value of a key in any case; -1 for anything else.
int ugcResourceTypeFromText(const QVariant &value);
int ugcAppTypeFromText(const QVariant &value);

// The translated display name of a kind; "Default" for a number outside the table.
QString ugcResourceTypeDisplayName(int type);
// The kind text the document-application path takes (AUDIO is "sound"); empty outside the table.
QString ugcResourceTypeApplyName(int type);
// The kind's number for the kinds cut from a document, else 0.
int ugcResourceFromDocument(int type);
// The kind's accepted file extensions, in dialog order; empty for a kind without a list.
QStringList ugcResourceTypeSuffixes(int type);

// "<display name>_<ms since the epoch>_<md5>.<suffix of localFilePath as it stands>"
QString makeCloudFileName(const KUgcResourceInfo &info);
// "My Resource|Fabro Resource|<display name>", each part translated.
QString makeCloudFolderPath(int type);

// Readers of the service's replies: each hands the callback its value once,
// an empty one when the reply is no JSON object or lacks it.
std::function<void(const QByteArray &)> readFileUrlReply(std::function<void(const QString &)> callback);
std::function<void(const QByteArray &)> readUploadRequestReply(std::function<void(const QVariantMap &)> callback);
// "data"."id" as decimal text when it is a number greater than 0.
std::function<void(const QString &)> readCommitReply(std::function<void(const QString &)> callback);
std::function<void(const QString &)> readTransferReply(std::function<void(const QString &)> callback);
