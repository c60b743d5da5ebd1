#include "kxonlinetaskpanehelper.h"

#include <QDir>
#include <QUuid>

KxOnlineTaskPaneHelper::~KxOnlineTaskPaneHelper() = default;

QString KxOnlineTaskPaneHelper::newTempFolder()
{
    const QString path =
        QDir::tempPath() + QDir::separator() + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(path))
        return QString();
    return QDir::toNativeSeparators(path);
}
