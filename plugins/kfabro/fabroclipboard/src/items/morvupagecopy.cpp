/*
 * Recognises page copies by a marker captured with the item and folds the marker's facts into the
 * item's content. applyPageCopyMarkers tries applyMorvuCopy first and the resume marker only when
 * that fails; either success sets the page-copy bit. applyMorvuCopy reads the marker's JSON from
 * the history folder and leaves the rewriting to the picture or text method, so the md5, format
 * list and data file must be in place beforehand.
 */
#include "morvupagecopy.h"

#include "itemfolders.h"
#include "itemformatlist.h"
#include "kxmultiitemdata.h"
#include "resumepagecopy.h"

#include <jsonhelper.h>

#include <QFile>
#include <QJsonObject>
#include <QStringList>

namespace {

const int kPictureCopy = 1;
const int kTextCopy = 2;

const QStringList &appNames()
{
    static const QStringList names{QStringLiteral("zolq.exe"), QStringLiteral("qir.exe"), QStringLiteral("vyp.exe")};
    return names;
}

// The record in the item's marker data file; empty when there is none.
QJsonObject morvuRecord(const QString &md5)
{
    const QString fileName = readFormatList(md5, false).value(morvuMagicFormatName());
    if (fileName.isEmpty())
        return QJsonObject();
    const QString path = itemFilePath(itemFolderIn(getDefaultItemDir(), md5), fileName);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QJsonObject();
    QByteArray bytes = file.readAll();
    // What follows the first zero byte is cut off, as a JSON parser refuses stray bytes after the
    // object.
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return JsonHelper::convertStringToQJson(QString::fromUtf8(bytes));
}

QString stringOf(const QVariantMap &record, const char *key)
{
    // A number is not turned into text: 5 reads as "", not "5".
    const QVariant value = record.value(QLatin1String(key));
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

QVariantMap fromOf(const QVariantMap &record)
{
    return record.value(QStringLiteral("from")).toMap();
}

QString sourceOf(const QVariantMap &from)
{
    return appNameOfSource(stringOf(from, "source"));
}

} // namespace

QString morvuMagicFormatName()
{
    return QStringLiteral("MorvuMagic");
}

QString appNameOfSource(const QString &source)
{
    const QString lower = source.toLower();
    for (const QString &name : appNames()) {
        // The known name must contain the source, not the reverse: "qir" gives "qir.exe", a full
        // path gives "". An empty source is part of every name and so gives the first, "zolq.exe".
        if (name.contains(lower))
            return name;
    }
    return QString();
}

void applyPageCopyMarkers(clpbrd::KxMultiItemData *item)
{
    if (!item)
        return;
    if (applyMorvuCopy(item) || applyResumeTempContent(item))
        item->type |= clpbrd::itemtype::kPageCopy;
}

bool applyMorvuCopy(clpbrd::KxMultiItemData *item)
{
    if (!item || item->md5.isEmpty())
        return false;
    const QJsonObject object = morvuRecord(item->md5);
    if (object.isEmpty())
        return false;
    const int type = object.value(QStringLiteral("type")).toInt();
    if (type == 0)
        return false;
    // Done before the type is told apart, so an unknown type such as 3 still passes its folder id
    // on although the result is false.
    applyRecordFolderId(item, object.value(QStringLiteral("folderid")).toString());
    const QVariantMap record = object.toVariantMap();
    if (type == kPictureCopy)
        return applyMorvuPicture(item, record);
    if (type == kTextCopy)
        return applyMorvuText(item, record);
    return false;
}

bool applyMorvuPicture(clpbrd::KxMultiItemData *item, const QVariantMap &record)
{
    if (!item)
        return false;
    const QVariantMap from = fromOf(record);
    QVariantMap content;
    content.insert(QStringLiteral("content"), stringOf(record, "pngData"));
    content.insert(QStringLiteral("from"), from);
    content.insert(QStringLiteral("jy3"), stringOf(record, "jy3"));
    for (const char *size : {"height", "width", "scaleheight", "scalewidth"})
        content.insert(QLatin1String(size), record.value(QLatin1String(size)).toDouble());
    item->content = JsonHelper::variantMapSerialize(content);
    item->source = sourceOf(from);
    return true;
}

bool applyMorvuText(clpbrd::KxMultiItemData *item, const QVariantMap &record)
{
    if (!item)
        return false;
    const QVariantMap from = fromOf(record);
    item->source = sourceOf(from);
    QVariantMap content;
    // The item's own text moves under "content", where htmlOf looks for it once the page-copy bit
    // is set; it is read here before the new object replaces it.
    content.insert(QStringLiteral("content"), item->content);
    content.insert(QStringLiteral("from"), from);
    item->content = JsonHelper::variantMapSerialize(content);
    return true;
}
