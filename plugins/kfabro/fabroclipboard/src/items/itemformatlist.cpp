/*
 * Reads an item folder's list of formats into a map: readFormatList finds the file by md5,
 * readFormatListFile parses it. Failures end in the same empty map, so a caller cannot tell a
 * missing list from an empty one.
 */
#include "itemformatlist.h"

#include "itemfolders.h"
#include "kfabrologinmanager.h"

#include <jsonhelper.h>

#include <QFile>
#include <QJsonObject>

QMap<QString, QString> readFormatListFile(QFile &file)
{
    QMap<QString, QString> formats;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return formats;
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QVariantMap members = JsonHelper::convertStringToQJson(text).toVariantMap();
    // A number becomes its digits, while a nested list or object becomes an empty string.
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        formats.insert(it.key(), it.value().toString());
    return formats;
}

QMap<QString, QString> readFormatList(const QString &md5, bool collected)
{
    if (collected && !KFabroLoginManager::isLogined())
        return {};
    const QString path = itemFilePath(itemFolderPath(md5, collected), QStringLiteral("ft.lst"));
    if (path.isEmpty())
        return {};
    QFile file(path);
    return readFormatListFile(file);
}
