/*
 * Models plug-ins as direct children of a manager, each with an atomic load state and a property
 * map guarded by the shared plug-in mutex. load() settles the state at once or, when deferred,
 * moves to loading and lets finishLoad() complete it from the event loop with progress and result
 * signals. The static functions of the manager find it through the core application, so they
 * return null or do nothing when there is no application or the manager is hidden.
 */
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

int KPlugin::load(unsigned queryOnly, unsigned)
{
    const int state = m_state.loadAcquire();
    // A query, a finished load and a running load just report the state. A failed plug-in passes
    // this test and is tried again.
    if (queryOnly || state == StateLoaded || state == StateLoading)
        return state;
    if (!m_deferred) {
        // The immediate path emits no signal; the caller learns the outcome from the return value.
        m_state.storeRelease(m_loadable ? StateLoaded : StateLoadFailed);
        return m_state.loadAcquire();
    }
    m_state.storeRelease(StateLoading);
    QTimer::singleShot(0, this, &KPlugin::finishLoad);
    return StateLoading;
}

QVariant KPlugin::getProp(const QString &key) const
{
    QMutexLocker lock(&khost::detail::pluginMutex());
    // The constructor's name is only a fallback: a property stored under "name" wins.
    if (key == QLatin1String("name") && !m_props.contains(key))
        return m_name;
    return m_props.value(key);
}

bool KPlugin::getLocalAttr(KPluginAttribute &attribute) const
{
    QMutexLocker lock(&khost::detail::pluginMutex());
    const auto found = m_props.constFind(QStringLiteral("featureList"));
    // Without a featureList the attribute is left untouched. A missing version does not fail; it
    // gives an empty second text.
    if (found == m_props.constEnd())
        return false;
    attribute.texts = QStringList{m_name, m_props.value(QStringLiteral("version")).toString()};
    attribute.featureList = found.value().toString();
    return true;
}

void KPlugin::setProp(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&khost::detail::pluginMutex());
    m_props.insert(key, value);
}

void KPlugin::setLoadDeferred(bool deferred, qint64 size)
{
    m_deferred = deferred;
    m_size = size;
}

void KPlugin::finishLoad()
{
    // A receiver may delete the plug-in during a progress signal, so the guard is tested after
    // each one before a member is used again.
    QPointer<KPlugin> self(this);
    // The total comes first, then the amount done: a size of 100 reports (100, 50) and then (100,
    // 100).
    emit loadProgress(m_size, m_size / 2);
    if (!self)
        return;
    emit loadProgress(m_size, m_size);
    if (!self)
        return;
    // Stored before the last signal, so a handler that asks for state() sees the final value. No
    // member is used after that signal, so a handler may delete the plug-in there.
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

QObject *KPluginManager::getPluginInstanceObject(const QString &name)
{
    KPluginManager *manager = getInstance();
    return manager ? manager->m_instanceObjects.value(name).data() : nullptr;
}

void KPluginManager::registerPluginInstanceObject(const QString &name, QObject *object)
{
    KPluginManager *manager = getInstance();
    if (manager && object)
        manager->m_instanceObjects.insert(name, object);
}

void KPluginManager::unRegisterPluginInstanceObject(const QString &name)
{
    if (KPluginManager *manager = getInstance())
        manager->m_instanceObjects.remove(name);
}

namespace khost {
namespace control {

void addPlugin(const QString &name, const QString &localPath, int state, bool loadable)
{
    KCoreApplication *app = KCoreApplication::instance();
    // Reads the table directly, so plug-ins can be added while the manager is hidden.
    // setPluginProp and setPluginLoadDeferred go through the getter and return false in that case.
    KPluginManager *manager = app ? detail::servicesOf(app).pluginManager.data() : nullptr;
    if (!manager)
        return;
    QMutexLocker lock(&detail::pluginMutex());
    // findChildren returns a separate list, so deleting a child does not disturb the loop.
    for (KPlugin *plugin : manager->findChildren<KPlugin *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (plugin->name() == name)
            delete plugin;
    }
    // Having the manager as parent is the whole registration: getPlugin searches its direct
    // children.
    new KPlugin(name, localPath, state, loadable, manager);
}

bool setPluginProp(const QString &name, const QString &key, const QVariant &value)
{
    KPluginManager *manager = KPluginManager::getInstance();
    KPlugin *plugin = manager ? manager->getPlugin(name) : nullptr;
    if (!plugin)
        return false;
    // getPlugin has released the plug-in mutex by now. setProp locks it again and would deadlock
    // if it were still held.
    plugin->setProp(key, value);
    return true;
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
