// The suite's app manager: the apps it knows (online services the suite
// shows, each with its attributes and whether it can be used now) and the
// runner that launches them.
//
// Apps come from the host program or a test (khost::control::addApp). The
// runner records each launch (khost::control::appRunRequests) and answers its
// callback from the event loop: ok for an app the manager knows and that is
// usable. Nothing is started.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

struct KAppLaunchRequest
{
    QString appId;
    QVariantMap params;
};

// Told how a launch ended; the runner keeps it alive until then.
class IKAppRunCallback
{
public:
    virtual ~IKAppRunCallback() = default;
    virtual void onAppRun(const QString &appId, bool ok) = 0;
};

class KHOST_API KApp : public QObject
{
    Q_OBJECT
public:
    KApp(const QString &id, bool usable, const QVariantMap &attributes, QObject *parent);

    QString id() const { return m_id; }
    bool isUsable() const { return m_usable; }
    // An attribute ("pluginName", "pluginDependParams", ...); invalid when absent.
    QVariant getAttribute(const QString &name) const { return m_attributes.value(name); }

private:
    QString m_id;
    bool m_usable;
    QVariantMap m_attributes;
};

class KHOST_API KAppRunner : public QObject
{
    Q_OBJECT
public:
    explicit KAppRunner(QObject *parent = nullptr);
    void runApp(const KAppLaunchRequest &request, std::shared_ptr<IKAppRunCallback> callback);
};

class KHOST_API KAppMgr : public QObject
{
    Q_OBJECT
public:
    explicit KAppMgr(QObject *parent = nullptr);

    // The process-wide manager, or null when the host has none
    // (khost::control::setAppMgrAvailable).
    static KAppMgr *getInstance();

    // The app of that id (ids compare exactly), or null.
    KApp *getApp(const QString &id) const;
    // The runner, or null (khost::control::setAppRunnerAvailable).
    KAppRunner *getAppRunner() const;

    void addApp(KApp *app);
    void clearApps();

private:
    QHash<QString, QPointer<KApp>> m_apps;
    KAppRunner *m_runner;
};
