/*
 * Converts user-resource records to and from the page's maps, and supplies the per-kind facts,
 * cloud names and reply readers that the network steps use. Kinds and applications travel as
 * enumeration texts, translated through Qt's meta-object data by keyText and valueOfText. Names,
 * suffixes and the cut-from-document flag come from one table that is built on first use and only
 * read afterwards. Each reply reader wraps a callback and runs it within the call that delivers
 * the reply.
 */
#include "kugcresourceinfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

namespace {

// valueToKey returns null for a number without a key, which becomes an empty text: as a resource
// kind, 8 gives "pictures" and 4 gives "". The value -1 does have a key, so it gives
// "invalidresource".
template <typename Enum>
QString keyText(int value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(value);
    return key ? QString::fromLatin1(key).toLower() : QString();
}

// The text is raised to upper case before the lookup, so "Pictures" becomes PICTURES and yields 8.
// Usable keys therefore have to be spelled in capitals in the enumeration; the mixed-case
// invalidResource is never matched and comes out as -1 through the failure path.
template <typename Enum>
int valueOfText(const QVariant &value)
{
    // Only texts name a kind: a JSON number (or its digits) is no key.
    if (value.type() != QVariant::String)
        return -1;
    const QByteArray key = value.toString().toUpper().toLatin1();
    if (key.isEmpty())
        return -1;
    bool ok = false;
    const int result = QMetaEnum::fromType<Enum>().keyToValue(key.constData(), &ok);
    // keyToValue also reads digits as a value.
    if (!ok || key.at(0) == '-' || (key.at(0) >= '0' && key.at(0) <= '9'))
        return -1;
    return result;
}

struct KindRow
{
    const char *displayName;
    const char *applyName;
    bool fromDocument;
    QStringList suffixes;
};

QString tr(const char *text)
{
    return QCoreApplication::translate("KFabroResourceUgcService", text);
}

struct KindTables
{
    QHash<int, KindRow> rows;
    QHash<int, QString> displayNames;
};

// Names keep the language that was active at the first call; a translator installed later does not
// change them.
const KindTables &kindTables()
{
    // Built once, translated then (a thread-safe local static).
    static const KindTables tables = [] {
        KindTables t;
        t.rows = {
            {KUgcEnum::TEMPLATE,
             {"Template", "template", false,
              {QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("txt"), QStringLiteral("pptx"),
               QStringLiteral("ppt"), QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("pdf")}}},
            {KUgcEnum::TABLE, {"Table", "table", true, {}}},
            {KUgcEnum::SLIDE, {"Slide", "slide", true, {}}},
            {KUgcEnum::FONT, {"Font", "font", false, {QStringLiteral("ttf"), QStringLiteral("otf")}}},
            {KUgcEnum::TEXTBOX, {"Textbox", "textbox", true, {}}},
            {KUgcEnum::PICTURES,
             {"Picture", "pictures", false, {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif")}}},
            {KUgcEnum::ICONS, {"Icon", "icons", false, {QStringLiteral("svg"), QStringLiteral("png")}}},
            {KUgcEnum::CHARTS, {"Chart", "charts", true, {}}},
            {KUgcEnum::AUDIO,
             {"Audio", "sound", false,
              {QStringLiteral("mp3"), QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("wav")}}},
            {KUgcEnum::VIDEO,
             {"Video", "video", false,
              {QStringLiteral("mp3"), QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("wav")}}},
            {KUgcEnum::SINGLESHAPE, {"Singleshape", "singleshape", true, {}}},
            {KUgcEnum::GROUPSHAPE, {"Groupshape", "groupshape", true, {}}},
        };
        for (auto it = t.rows.cbegin(); it != t.rows.cend(); ++it)
            t.displayNames.insert(it.key(), tr(it.value().displayName));
        return t;
    }();
    return tables;
}

// Broken JSON, an empty body and a top-level array all give an empty object. The readers below can
// therefore chain value() and toObject() without checks, since a missing step yields an empty
// value.
QJsonObject objectOf(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

// A missing kind becomes -1 because an invalid variant is not a string, and a missing number
// becomes 0, which for errorCode is SUCCESS; both equal the record's defaults.
KUgcResourceInfo KUgcResourceInfo::fromVariantMap(const QVariantMap &map)
{
    KUgcResourceInfo info;
    info.id = map.value(QStringLiteral("id")).toString();
    info.resType = ugcResourceTypeFromText(map.value(QStringLiteral("resType")));
    info.appType = ugcAppTypeFromText(map.value(QStringLiteral("appType")));
    info.name = map.value(QStringLiteral("name")).toString();
    info.size = map.value(QStringLiteral("size")).toULongLong();
    info.md5 = map.value(QStringLiteral("md5")).toString();
    info.suffix = map.value(QStringLiteral("suffix")).toString();
    info.cloudFileId = map.value(QStringLiteral("cloudFileId")).toString();
    info.localFilePath = map.value(QStringLiteral("localFilePath")).toString();
    info.localThumbFilePaths = map.value(QStringLiteral("localThumbFilePaths")).toStringList();
    info.errorCode = map.value(QStringLiteral("errorCode")).toInt();
    return info;
}

// Unset kinds and applications go out as "invalidresource" and "invalidapp", which fromVariantMap
// reads back as -1.
QVariantMap KUgcResourceInfo::toVariantMap() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("resType"), ugcResourceTypeText(resType)},
            {QStringLiteral("appType"), ugcAppTypeText(appType)},
            {QStringLiteral("name"), name},
            {QStringLiteral("size"), QVariant::fromValue<qulonglong>(size)},
            {QStringLiteral("md5"), md5},
            {QStringLiteral("suffix"), suffix},
            {QStringLiteral("cloudFileId"), cloudFileId},
            {QStringLiteral("localFilePath"), localFilePath},
            {QStringLiteral("errorCode"), errorCode},
            {QStringLiteral("previewCdnLinks"), previewCdnLinks},
            {QStringLiteral("internExtraInfo"), internExtraInfo}};
}

QString ugcResourceTypeText(int type)
{
    return keyText<KUgcEnum::KUgcResourceType>(type);
}

QString ugcAppTypeText(int app)
{
    return keyText<KUgcEnum::KUgcAppType>(app);
}

QString ugcErrorCodeText(int code)
{
    return keyText<KUgcEnum::KUgcErrorCode>(code);
}

int ugcResourceTypeFromText(const QVariant &value)
{
    return valueOfText<KUgcEnum::KUgcResourceType>(value);
}

int ugcAppTypeFromText(const QVariant &value)
{
    return valueOfText<KUgcEnum::KUgcAppType>(value);
}

QString ugcResourceTypeDisplayName(int type)
{
    return kindTables().displayNames.value(type, QStringLiteral("Default"));
}

QString ugcResourceTypeApplyName(int type)
{
    const auto &rows = kindTables().rows;
    const auto it = rows.constFind(type);
    return it == rows.cend() ? QString() : QString::fromLatin1(it->applyName);
}

// TABLE (2) comes back as 2, PICTURES (8) as 0. Zero can mean "no" because no kind has that value.
int ugcResourceFromDocument(int type)
{
    const auto &rows = kindTables().rows;
    const auto it = rows.constFind(type);
    return it != rows.cend() && it->fromDocument ? type : 0;
}

QStringList ugcResourceTypeSuffixes(int type)
{
    return kindTables().rows.value(type).suffixes;
}

// A picture with md5 "ab12" and local file cat.PNG becomes "Picture_1700000000000_ab12.PNG" at
// that clock value, if the name is untranslated. The clock is read at each call, so a caller that
// needs the same name twice has to keep the result.
QString makeCloudFileName(const KUgcResourceInfo &info)
{
    const QString base = QStringLiteral("%1_%2_%3").arg(ugcResourceTypeDisplayName(info.resType),
                                                        QString::number(QDateTime::currentMSecsSinceEpoch()),
                                                        info.md5);
    // Cutting the folder off first keeps a dot in a folder name from being taken for the start of
    // the suffix; "a.tar.gz" gives "gz".
    const QString fileName = QFileInfo(info.localFilePath).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return QStringLiteral("%1.%2").arg(base, dot < 0 ? QString() : fileName.mid(dot + 1));
}

QString makeCloudFolderPath(int type)
{
    return QStringList{tr("My Resource"), tr("Fabro Resource"), ugcResourceTypeDisplayName(type)}.join(
        QLatin1Char('|'));
}

// The callback is copied into the returned function and called without a test, so it must not be
// empty; the same holds for the readers below.
std::function<void(const QByteArray &)> readFileUrlReply(std::function<void(const QString &)> callback)
{
    return [callback](const QByteArray &body) {
        const QJsonObject data = objectOf(body).value(QStringLiteral("data")).toObject();
        callback(data.value(QStringLiteral("url")).toString());
    };
}

std::function<void(const QByteArray &)> readUploadRequestReply(std::function<void(const QVariantMap &)> callback)
{
    return [callback](const QByteArray &body) {
        callback(objectOf(body).value(QStringLiteral("data")).toObject().toVariantMap());
    };
}

// The id may arrive as a string or a number and leaves as plain decimal text: "0042" and 42 both
// give "42". Zero, negatives, fractions and other texts give an empty text, so the caller has a
// single test for a usable id.
std::function<void(const QString &)> readCommitReply(std::function<void(const QString &)> callback)
{
    return [callback](const QString &text) {
        const QJsonValue id =
            objectOf(text.toUtf8()).value(QStringLiteral("data")).toObject().value(QStringLiteral("id"));
        qint64 value = 0;
        if (id.isString()) {
            bool ok = false;
            value = id.toString().toLongLong(&ok);
            if (!ok)
                value = 0;
        } else if (id.isDouble()) {
            // The upper limit lies just below 2^63 (about 9.22e18) and is tested before the cast,
            // because converting a double outside the range of qint64 is undefined. 1.5 passes the
            // limits, but the cast cuts it to 1 and the comparison fails.
            const double number = id.toDouble();
            // Only a whole number that a 64-bit id can hold.
            if (number >= 1 && number < 9.2e18 && number == static_cast<double>(static_cast<qint64>(number)))
                value = static_cast<qint64>(number);
        }
        callback(value > 0 ? QString::number(value) : QString());
    };
}

// The name sits at the top level of this reply, not under "data" as in the other readers.
std::function<void(const QString &)> readTransferReply(std::function<void(const QString &)> callback)
{
    return [callback](const QString &text) {
        callback(objectOf(text.toUtf8()).value(QStringLiteral("newfilename")).toString());
    };
}
