/*
 * Decides whether a page address may be used: qrc pages pass, local files pass inside a module
 * folder, https pages pass when the settings list their origin, and everything else is refused.
 * Listed entries and the asked address both go through originOf, so the check compares two strings
 * of one form. The settings are read again at each https check, while the module folders are
 * static state shared by all callers.
 */
#include <kxwebvieworiginrule.h>

#include <krt/krt.h>
#include <ksettings.h>

#include <QDir>
#include <QFileInfo>

namespace {

QStringList &configuredFolders()
{
    static QStringList folders;
    return folders;
}

// The canonical form of an https origin in the setting; empty when the entry
// is anything more than scheme, host and port.
QString settingOrigin(const QString &entry)
{
    const QUrl url(entry.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QString();
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QString();
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return QString();
    return KxWebViewOriginRule::originOf(url);
}

// The caller passes a path that is already canonical; the folder is resolved here, so links on
// either side cannot make the comparison differ.
bool isInside(const QString &canonicalFile, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // A missing folder resolves to an empty path. Without this return the prefix would become "/"
    // and match every absolute path.
    if (canonicalFolder.isEmpty())
        return false;
    // The closing slash stops a match on part of a name: "/opt/addons" becomes "/opt/addons/",
    // which accepts "/opt/addons/a.html" but not "/opt/addons2/a.html".
    const QString prefix = canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder
                                                                        : canonicalFolder + QLatin1Char('/');
    return canonicalFile.startsWith(prefix);
}

} // namespace

QString KxWebViewOriginRule::originOf(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
        return scheme + QStringLiteral("://");
    QString origin = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

bool KxWebViewOriginRule::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc"))
        return true;
    if (scheme == QLatin1String("file")) {
        // Only a local file of ours: no host part, and its real place (links
        // resolved, "..", doubled separators gone) inside a module folder.
        if (!url.host().isEmpty())
            return false;
        const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
        // A file that does not exist has no canonical path and is refused.
        if (canonical.isEmpty())
            return false;
        for (const QString &folder : moduleFolders()) {
            if (isInside(canonical, folder))
                return true;
        }
        return false;
    }
    if (scheme == QLatin1String("https"))
        return allowedHttpsOrigins().contains(originOf(url));
    return false;
}

QStringList KxWebViewOriginRule::allowedHttpsOrigins()
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    const QVariant value = settings.value(QStringLiteral("scriptPageOrigins"));
    settings.endGroup();
    // An INI value with commas reads back as a list.
    const QStringList entries = value.type() == QVariant::StringList
                                    ? value.toStringList()
                                    : value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList origins;
    for (const QString &entry : entries) {
        // A quoted element of a list value can hold commas itself, so each entry is split again.
        for (const QString &part : entry.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString origin = settingOrigin(part);
            if (!origin.isEmpty() && !origins.contains(origin))
                origins << origin;
        }
    }
    return origins;
}

void KxWebViewOriginRule::setModuleFolders(const QStringList &folders)
{
    configuredFolders() = folders;
}

QStringList KxWebViewOriginRule::moduleFolders()
{
    // An empty list selects the default folder; it does not turn local files off.
    if (!configuredFolders().isEmpty())
        return configuredFolders();
    return {QDir(krt::dirs::frameworks()).filePath(QStringLiteral("addons"))};
}
