#include "kxapphelpers.h"

#include <kcoreapplication.h>

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>

namespace {

struct ReaderTable
{
    QMutex mutex;
    QHash<QString, fabro::detail::DocCustomPropertyReader> readers;
};

ReaderTable &readerTable()
{
    static ReaderTable table;
    return table;
}

bool isApp(const char *name)
{
    return QCoreApplication::applicationName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray variantToJson(const QVariant &value)
{
    return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
}

bool isZolqApp()
{
    return isApp("zolq");
}

bool isVypApp()
{
    return isApp("vyp");
}

bool isQirApp()
{
    return isApp("qir");
}

KxDocument *activeDocument()
{
    KCoreApplication *app = KCoreApplication::instance();
    return app ? app->activeDocument() : nullptr;
}

int getDocCustomProperty(KxDocument *document, const QString &name, QString &out)
{
    QString appName;
    if (isZolqApp())
        appName = QStringLiteral("zolq");
    else if (isVypApp())
        appName = QStringLiteral("vyp");
    else if (isQirApp())
        appName = QStringLiteral("qir");
    else
        return 1;
    fabro::detail::DocCustomPropertyReader reader;
    {
        ReaderTable &table = readerTable();
        QMutexLocker lock(&table.mutex);
        reader = table.readers.value(appName);
    }
    return reader ? reader(document, name, out) : 1;
}

namespace fabro {
namespace detail {

void setDocCustomPropertyReader(const QString &appName, DocCustomPropertyReader reader)
{
    ReaderTable &table = readerTable();
    QMutexLocker lock(&table.mutex);
    if (reader)
        table.readers.insert(appName.toLower(), std::move(reader));
    else
        table.readers.remove(appName.toLower());
}

} // namespace detail
} // namespace fabro
