#include "skinpack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

namespace skintest {

QImage solidImage(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

bool buildPack(const QString &packPath, const QMap<QString, QImage> &entries, QString *error)
{
    QTemporaryDir work;
    if (!work.isValid()) {
        if (error)
            *error = QStringLiteral("no work folder");
        return false;
    }
    QFile qrc(work.filePath(QStringLiteral("pack.qrc")));
    if (!qrc.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter xml(&qrc);
    xml.writeStartElement(QStringLiteral("RCC"));
    xml.writeStartElement(QStringLiteral("qresource"));
    xml.writeAttribute(QStringLiteral("prefix"), QStringLiteral("/"));
    int index = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString file = work.filePath(QStringLiteral("image%1.png").arg(index++));
        if (!it.value().save(file, "PNG")) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(file);
            return false;
        }
        xml.writeStartElement(QStringLiteral("file"));
        xml.writeAttribute(QStringLiteral("alias"), it.key());
        xml.writeCharacters(file);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    qrc.close();

    QDir().mkpath(QFileInfo(packPath).absolutePath());
    QProcess rcc;
    rcc.start(QStringLiteral(KSKIN_RCC),
              {QStringLiteral("-binary"), qrc.fileName(), QStringLiteral("-o"), packPath});
    if (!rcc.waitForFinished(60000) || rcc.exitStatus() != QProcess::NormalExit || rcc.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(rcc.readAllStandardError());
        return false;
    }
    return QFileInfo::exists(packPath);
}

bool writeSkin(const QString &root, const QString &name, const QByteArray &theme,
               const QMap<QString, QImage> &defaultEntries, const QString &moduleName,
               const QMap<QString, QImage> &moduleEntries, QString *error)
{
    const QDir folder(QDir(root).filePath(name));
    if (!QDir().mkpath(folder.path()))
        return false;
    if (!theme.isNull()) {
        QFile file(folder.filePath(QStringLiteral("theme.xml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(theme) != theme.size())
            return false;
    }
    if (!defaultEntries.isEmpty() &&
        !buildPack(folder.filePath(QStringLiteral("default.rcc")), defaultEntries, error))
        return false;
    if (!moduleEntries.isEmpty() &&
        !buildPack(folder.filePath(moduleName + QStringLiteral(".rcc")), moduleEntries, error))
        return false;
    return true;
}

QByteArray themeXml(const QByteArray &styles)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skin><theme>" + styles + "</theme></skin>\n";
}

} // namespace skintest
