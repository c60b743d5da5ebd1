#include "kpluginloadhost.h"

#include "kfabrocommonhelper.h"

#include <kpluginmanager.h>

namespace fabro {

KPluginLoadHost::KPluginLoadHost(ResultCallback onResult, ProgressCallback onProgress)
    : QObject(nullptr), m_onResult(std::move(onResult)), m_onProgress(std::move(onProgress))
{}

void KPluginLoadHost::loadPlugin(const QString &name, ResultCallback onResult, ProgressCallback onProgress)
{
    auto answer = [&onResult](bool ok) {
        if (onResult)
            onResult(ok);
    };
    KPluginManager *manager = KPluginManager::getInstance();
    if (!manager) {
        answer(false);
        return;
    }
    KPlugin *plugin = manager->getPlugin(name);
    if (!plugin) {
        QString path;
        answer(findPluginDllPath(name, path));
        return;
    }
    if (plugin->state() == KPlugin::StateLoaded) {
        answer(true);
        return;
    }
    const int state = plugin->load(0, 1);
    if (state != KPlugin::StateLoading) {
        answer(state == KPlugin::StateLoaded);
        return;
    }
    auto *host = new KPluginLoadHost(std::move(onResult), std::move(onProgress));
    connect(plugin, SIGNAL(loadSuccess()), host, SLOT(onLoadSuccess()), Qt::UniqueConnection);
    connect(plugin, SIGNAL(loadFailed()), host, SLOT(onLoadFailed()), Qt::UniqueConnection);
    connect(plugin, SIGNAL(loadProgress(long long, long long)), host,
            SLOT(onLoadProgress(long long, long long)), Qt::UniqueConnection);
    // A plug-in that goes away before it reports ends the load as failed.
    connect(plugin, &QObject::destroyed, host, &KPluginLoadHost::onLoadFailed);
}

void KPluginLoadHost::finish(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    if (m_onResult)
        m_onResult(ok);
    deleteLater();
}

void KPluginLoadHost::onLoadSuccess()
{
    finish(true);
}

void KPluginLoadHost::onLoadFailed()
{
    finish(false);
}

void KPluginLoadHost::onLoadProgress(long long totalBytes, long long receivedBytes)
{
    if (m_done || totalBytes <= 0 || !m_onProgress)
        return;
    const long long received = qBound(0LL, receivedBytes, totalBytes);
    m_onProgress(double(received) / double(totalBytes));
}

} // namespace fabro
