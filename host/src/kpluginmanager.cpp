#include "khostservices.h"

#include <kpluginmanager.h>

KPlugin::KPlugin(const QString &name, const QString &localPath, int state, bool loadable, QObject *parent)
    : QObject(parent), m_name(name), m_localPath(localPath), m_loadable(loadable), m_state(state)
{}

int KPlugin::state() const
{
    return m_state.loadAcquire();
}

int KPlugin::load(unsigned, unsigned)
{
    if (m_state.loadAcquire() != StateLoaded)
        m_state.storeRelease(m_loadable ? StateLoaded : StateLoadFailed);
    return m_state.loadAcquire();
}

KPluginManager::KPluginManager(QObject *parent) : QObject(parent) {}

KPluginManager *KPluginManager::getInstance()
{
    KCoreApplication *app = KCoreApplication::instance();
    return app ? app->getPluginMgr() : nullptr;
}

bool KPluginManager::loaded() const
{
    return khost::detail::availability().pluginManagerLoaded;
}

KPlugin *KPluginManager::getPlugin(const QString &name) const
{
    QMutexLocker lock(&khost::detail::pluginMutex());
    for (KPlugin *plugin : findChildren<KPlugin *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (plugin->name() == name)
            return plugin;
    }
    return nullptr;
}

namespace khost {
namespace control {

void addPlugin(const QString &name, const QString &localPath, int state, bool loadable)
{
    KCoreApplication *app = KCoreApplication::instance();
    KPluginManager *manager = app ? detail::servicesOf(app).pluginManager.data() : nullptr;
    if (!manager)
        return;
    QMutexLocker lock(&detail::pluginMutex());
    for (KPlugin *plugin : manager->findChildren<KPlugin *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (plugin->name() == name)
            delete plugin;
    }
    new KPlugin(name, localPath, state, loadable, manager);
}

} // namespace control
} // namespace khost
