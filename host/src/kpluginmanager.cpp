#include "khostservices.h"

#include <kpluginmanager.h>

#include <QPointer>
#include <QTimer>

KPlugin::KPlugin(const QString &name, const QString &localPath, int state, bool loadable, QObject *parent)
    : QObject(parent), m_name(name), m_localPath(localPath), m_loadable(loadable), m_state(state)
{}

int KPlugin::state() const
{
    return m_state.loadAcquire();
}

int KPlugin::load(unsigned, unsigned)
{
    const int state = m_state.loadAcquire();
    if (state == StateLoaded || state == StateLoading)
        return state;
    if (!m_deferred) {
        m_state.storeRelease(m_loadable ? StateLoaded : StateLoadFailed);
        return m_state.loadAcquire();
    }
    m_state.storeRelease(StateLoading);
    QTimer::singleShot(0, this, &KPlugin::finishLoad);
    return StateLoading;
}

void KPlugin::setLoadDeferred(bool deferred, qint64 size)
{
    m_deferred = deferred;
    m_size = size;
}

void KPlugin::finishLoad()
{
    QPointer<KPlugin> self(this);
    emit loadProgress(m_size, m_size / 2);
    if (!self)
        return;
    emit loadProgress(m_size, m_size);
    if (!self)
        return;
    m_state.storeRelease(m_loadable ? StateLoaded : StateLoadFailed);
    if (m_loadable)
        emit loadSuccess();
    else
        emit loadFailed();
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

void KPluginManager::registerPluginInstanceObject(const QString &name, QObject *object)
{
    QMutexLocker lock(&khost::detail::pluginMutex());
    m_instanceObjects.insert(name, object);
}

void KPluginManager::unRegisterPluginInstanceObject(const QString &name)
{
    QMutexLocker lock(&khost::detail::pluginMutex());
    m_instanceObjects.remove(name);
}

QObject *KPluginManager::getPluginInstanceObject(const QString &name) const
{
    QMutexLocker lock(&khost::detail::pluginMutex());
    return m_instanceObjects.value(name).data();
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

bool setPluginLoadDeferred(const QString &name, bool deferred, qint64 size)
{
    KPluginManager *manager = KPluginManager::getInstance();
    KPlugin *plugin = manager ? manager->getPlugin(name) : nullptr;
    if (!plugin)
        return false;
    plugin->setLoadDeferred(deferred, size);
    return true;
}

} // namespace control
} // namespace khost
