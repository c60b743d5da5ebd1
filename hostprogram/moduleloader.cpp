/*
 * Holds at most one module through its dlopen handle. load() fills handle, entry and path together
 * once both the file and its entry are found, acceptHostMessage() calls through the stored entry,
 * and unload() clears the two pointers and then asks the linker whether the module has gone.
 */
#include "moduleloader.h"

#include <QFile>

#include <dlfcn.h>

// Drops a module still held; the outcome is discarded, so call unload() first when it matters.
ModuleLoader::~ModuleLoader()
{
    QString ignored;
    unload(&ignored);
}

QString ModuleLoader::defaultModulePath()
{
    return QStringLiteral(KFABROHOST_MODULE_PATH);
}

bool ModuleLoader::load(const QString &path, QString *error)
{
    if (m_handle) {
        *error = QStringLiteral("a module is loaded already (%1)").arg(m_path);
        return false;
    }
    const QByteArray file = QFile::encodeName(path);
    // RTLD_LOCAL: the module's symbols stay its own, as a plug-in's do.
    void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QStringLiteral("cannot load %1: %2").arg(path, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "AcceptHostMessage"));
    if (!entry) {
        // Gives the reference back, so a failed load leaves the loader empty and ready for another
        // try.
        dlclose(handle);
        *error = QStringLiteral("%1 has no entry AcceptHostMessage").arg(path);
        return false;
    }
    m_handle = handle;
    m_entry = entry;
    m_path = path;
    return true;
}

QString ModuleLoader::commandLine(const QString &program, int request, const QString &text)
{
    // Program "/opt/x", request 5 and text "Hi" give: "/opt/x" /tr=5 /qc=SGk=
    QString line = QLatin1Char('"') + program + QStringLiteral("\" /tr=") + QString::number(request);
    if (!text.isEmpty())
        line += QStringLiteral(" /qc=") + QString::fromLatin1(text.toUtf8().toBase64());
    return line;
}

int ModuleLoader::acceptHostMessage(const QString &commandLine)
{
    if (!m_entry)
        return -1;
    const std::u16string line = commandLine.toStdU16String();
    return m_entry(0, 0, line.c_str(), 0, 0);
}

ModuleLoader::UnloadResult ModuleLoader::unload(QString *detail)
{
    if (!m_handle)
        return UnloadResult::NotLoaded;
    // Cleared before dlclose, so even after CloseFailed the loader counts as empty. The path
    // stays, as the check below needs it.
    void *handle = m_handle;
    m_handle = nullptr;
    m_entry = nullptr;
    if (dlclose(handle) != 0) {
        *detail = QString::fromLocal8Bit(dlerror());
        return UnloadResult::CloseFailed;
    }
    // RTLD_NOLOAD finds the module only while it is still mapped, and then
    // counts one more reference, which goes back at once.
    const QByteArray file = QFile::encodeName(m_path);
    if (void *again = dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(again);
        *detail = QStringLiteral("%1 is still mapped after dlclose").arg(m_path);
        return UnloadResult::StillLoaded;
    }
    return UnloadResult::Unloaded;
}
