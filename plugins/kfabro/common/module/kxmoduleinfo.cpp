#include "kxmoduleinfo.h"

#include "cfileversioninfo.h"
#include "kselfmodule.h"

#include <QFileInfo>

KxModuleInfo::KxModuleInfo() = default;

KxModuleInfo::KxModuleInfo(const KxModuleInfo &other) : m_modulePath(other.modulePath()) {}

KxModuleInfo &KxModuleInfo::operator=(const KxModuleInfo &other)
{
    if (this == &other)
        return *this;
    const QString path = other.modulePath();
    QMutexLocker lock(&m_mutex);
    m_modulePath = path;
    return *this;
}

KxModuleInfo::~KxModuleInfo() = default;

KxModuleInfo *KxModuleInfo::instance()
{
    static KxModuleInfo info;
    return &info;
}

QString KxModuleInfo::modulePath() const
{
    QMutexLocker lock(&m_mutex);
    if (m_modulePath.isEmpty())
        m_modulePath = fabro::selfModulePath();
    return m_modulePath;
}

QString KxModuleInfo::moduleDir() const
{
    const QString path = modulePath();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

QString KxModuleInfo::moduleName() const
{
    QString name = QFileInfo(modulePath()).fileName().toLower();
    name.remove(QStringLiteral(".dll"));
    // Our module files end in ".so" where the suite's end in ".dll"; only the
    // suffix goes, so that a name like "fabro.social.so" keeps its middle.
    if (name.endsWith(QLatin1String(".so")))
        name.chop(3);
    return name;
}

CFileVersionInfo *KxModuleInfo::versionInfo() const
{
    const QString path = modulePath();
    if (path.isEmpty())
        return nullptr;
    QMutexLocker lock(&m_mutex);
    if (!m_versionInfo)
        m_versionInfo.reset(new CFileVersionInfo(reinterpret_cast<LPCWSTR>(path.utf16())));
    return m_versionInfo.get();
}

QString KxModuleInfo::fileVersion() const
{
    CFileVersionInfo *info = versionInfo();
    return info ? info->getFileVersion() : QString();
}
