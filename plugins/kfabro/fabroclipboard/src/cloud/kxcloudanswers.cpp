/*
 * Reads the cloud's answers into plain values without calling the cloud or keeping anything. Input
 * that cannot be read gives a fixed fallback, such as a reply not marked well formed, code 3 for a
 * download or an empty text. The functions that pick entries return pointers into the listing they
 * were given, so that listing must outlive and not change under them.
 */
#include "kxcloudanswers.h"

#include "itemfolders.h"

#include <jsonhelper.h>
#include <khoovresults.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <limits>
#include <string>

namespace clpbrd {
namespace {

namespace hoov = zolq::hoov;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

ResourceListReply readResourceListReply(const QByteArray &reply)
{
    ResourceListReply result;
    // Through the helper: Qt's own parser leaks the earlier value of a key
    // the answer repeats.
    const QJsonDocument document = JsonHelper::parseDocument(reply);
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!document.isObject() || !data.isArray())
        return result;
    result.wellFormed = true;
    const QJsonArray records = data.toArray();
    if (records.isEmpty())
        return result;
    result.empty = false;
    // A first record that is no object reads as an empty one: url and md5 stay empty although the
    // reply counts as not empty.
    const QJsonObject first = records.first().toObject();
    result.url = first.value(QStringLiteral("url")).toString();
    result.md5 = first.value(QStringLiteral("md5")).toString();
    return result;
}

int downloadTaskCode(const QString &text)
{
    // Only the first separator counts: the JSON's texts (paths, messages) may
    // hold one of their own.
    const int separator = text.indexOf(QLatin1Char('|'));
    if (separator < 0)
        return 3;
    const QString state = text.left(separator);
    if (state != QLatin1String("finished") && state != QLatin1String("notask"))
        return 3;
    // The text finished|{"success":["a"],"failed":["b"]} gives 1, since success is looked at
    // first. With both lists empty the same state gives 3, so the word "finished" alone does not
    // end a task.
    const QVariantMap lists = JsonHelper::convertStringToQJson(text.mid(separator + 1)).toVariantMap();
    if (!lists.value(QStringLiteral("success")).toList().isEmpty())
        return 1;
    if (!lists.value(QStringLiteral("failed")).toList().isEmpty())
        return 2;
    return 3;
}

int uploadTaskCode(const hoov::HoovIpcResult *state)
{
    if (!state || state->state != hoov::IpcResultCode::Succeeded)
        return 2;
    const auto status = state->resultMap.find("status");
    // A missing or non-numeric status reads 0: still running.
    return status == state->resultMap.end() ? 0 : fromUtf8(status->second).toInt(nullptr, 10);
}

const hoov::CloudItem *findCloudEntry(const hoov::GetInfoListResult &listing, const char *type, const QString &name)
{
    const std::string wantedName = name.toUtf8().toStdString();
    for (const hoov::CloudItem &item : listing.itemInfos) {
        if (item.type == type && item.name == wantedName)
            return &item;
    }
    return nullptr;
}

QList<const hoov::CloudItem *> countedCloudFiles(const hoov::GetInfoListResult &listing, qint64 beforestamp)
{
    QList<const hoov::CloudItem *> files;
    for (const hoov::CloudItem &item : listing.itemInfos) {
        if (item.type != "file")
            continue;
        // A beforestamp of 0 or less switches the time filter off. With 100, an entry of mtime 99
        // is left out and one of 100 stays.
        if (beforestamp > 0 && item.mtime < beforestamp)
            continue;
        files.append(&item);
    }
    return files;
}

qint64 cloudFilesSize(const QList<const hoov::CloudItem *> &files)
{
    qint64 size = 0;
    for (const hoov::CloudItem *file : files) {
        const qint64 add = qMax<qint64>(file->size, 0);
        // Compares with the room left, because size + add could itself overflow. Sizes 5, -1 and 7
        // sum to 12.
        size = add > std::numeric_limits<qint64>::max() - size ? std::numeric_limits<qint64>::max() : size + add;
    }
    return size;
}

QString listedItemMd5(const hoov::CloudItem &entry)
{
    const QString md5 = fromUtf8(entry.name);
    // A cloud name that is no md5 names no local item.
    return isItemMd5(md5) ? md5 : QString();
}

} // namespace clpbrd
