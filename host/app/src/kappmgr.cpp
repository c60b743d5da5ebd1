/*
 * Keeps a process-wide registry of apps, answers run requests against it and records those
 * requests. Callers come in through getInstance() and getAppRunner(), which return null while
 * their flag is off. The control functions use the manager directly, so they can fill or empty the
 * registry even then.
 */
#include <kappmgr.h>
#include <khost/control/app.h>

#include <QTimer>

#include <atomic>

namespace {

struct AppState
{
    std::atomic<bool> managerAvailable{true};
    std::atomic<bool> runnerAvailable{true};
    QList<khost::control::AppRunRequest> requests;
};

AppState &appState()
{
    static AppState state;
    return state;
}

KAppMgr *processManager()
{
    static auto *manager = new KAppMgr; // lives as long as the process
    return manager;
}

} // namespace

KApp::KApp(const QString &id, bool usable, const QVariantMap &attributes, QObject *parent)
    : QObject(parent), m_id(id), m_usable(usable), m_attributes(attributes)
{}

KAppRunner::KAppRunner(QObject *parent) : QObject(parent) {}

void KAppRunner::runApp(const KAppLaunchRequest &request, std::shared_ptr<IKAppRunCallback> callback)
{
    // Recorded before the lookup, so requests for unknown or unusable apps are listed too.
    appState().requests.append({request.appId, request.params});
    const KApp *app = processManager()->getApp(request.appId);
    const bool ok = app && app->isUsable();
    if (!callback)
        return;
    const QString appId = request.appId;
    // The result is fixed now but delivered from the event loop, so the callback does not run
    // inside runApp. The lambda shares ownership of the callback; with the runner as context, the
    // call is dropped if the runner is destroyed first.
    QTimer::singleShot(0, this, [callback, appId, ok] { callback->onAppRun(appId, ok); });
}

KAppMgr::KAppMgr(QObject *parent) : QObject(parent), m_runner(new KAppRunner(this)) {}

KAppMgr *KAppMgr::getInstance()
{
    return appState().managerAvailable ? processManager() : nullptr;
}

KApp *KAppMgr::getApp(const QString &id) const
{
    return m_apps.value(id);
}

KAppRunner *KAppMgr::getAppRunner() const
{
    return appState().runnerAvailable ? m_runner : nullptr;
}

void KAppMgr::addApp(KApp *app)
{
    if (!app)
        return;
    app->setParent(this);
    // One app per id: a newcomer replaces and deletes the old one, which ends the life of pointers
    // getApp gave out for it.
    if (KApp *old = m_apps.value(app->id()))
        delete old;
    m_apps.insert(app->id(), app);
}

void KAppMgr::clearApps()
{
    // An app destroyed elsewhere reads as null here, and deleting null does nothing.
    for (const QPointer<KApp> &app : qAsConst(m_apps))
        delete app.data();
    m_apps.clear();
}

namespace khost {
namespace control {

void setAppMgrAvailable(bool available)
{
    appState().managerAvailable = available;
}

void setAppRunnerAvailable(bool available)
{
    appState().runnerAvailable = available;
}

void addApp(const QString &id, bool usable, const QVariantMap &attributes)
{
    processManager()->addApp(new KApp(id, usable, attributes, nullptr));
}

QList<AppRunRequest> appRunRequests()
{
    return appState().requests;
}

void clearApps()
{
    processManager()->clearApps();
    appState().requests.clear();
}

} // namespace control
} // namespace khost
