// The host's plug-in manager and its plug-ins.
//
// The plug-ins the manager knows, their folders and whether they can be loaded
// come from the host program or a test (khost::control::addPlugin). load()
// completes inside the call by default: the plug-in is then loaded (state 3) or
// has failed (state 1), and no signal follows. A plug-in whose loading is
// deferred (khost::control::setPluginLoadDeferred) answers 2 (loading) and
// finishes from the event loop of its thread: loadProgress (half, then all of
// its size), then loadSuccess or loadFailed with the state set before the
// signal. A load() while loading goes on answers 2 and starts nothing new.
// Thread-safety: the queries and the instance objects may be used from any
// thread; load from the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QAtomicInt>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class KHOST_API KPlugin : public QObject
{
    Q_OBJECT
public:
    enum State
    {
        StateNotLoaded = 0,
        StateLoadFailed = 1,
        StateLoading = 2,
        StateLoaded = 3
    };

    KPlugin(const QString &name, const QString &localPath, int state, bool loadable, QObject *parent);

    QString name() const { return m_name; }
    int state() const;
    // Loads the plug-in unless it is loaded; returns the state afterwards.
    int load(unsigned first, unsigned second);
    // The plug-in's folder.
    QString localPath() const { return m_localPath; }

    // Whether load() finishes later through the signals (see above).
    void setLoadDeferred(bool deferred, qint64 size);

signals:
    void loadSuccess();
    void loadFailed();
    void loadProgress(long long totalBytes, long long receivedBytes);

private:
    void finishLoad();

    const QString m_name;
    const QString m_localPath;
    const bool m_loadable;
    QAtomicInt m_state;
    bool m_deferred = false;
    qint64 m_size = 0;
};

class KHOST_API KPluginManager : public QObject
{
    Q_OBJECT
public:
    explicit KPluginManager(QObject *parent = nullptr);

    // The manager of the live core application, or null.
    static KPluginManager *getInstance();

    // Whether the manager has finished loading its plug-in list.
    bool loaded() const;
    bool isLoadFinished() const { return loaded(); }

    // The plug-in of that name (names compare exactly), or null.
    KPlugin *getPlugin(const QString &name) const;

    // Objects a plug-in offers the host and the other plug-ins under a name: a
    // later registration under the same name replaces the earlier one, an object
    // that is destroyed is forgotten, unregistering an unknown name does nothing.
    void registerPluginInstanceObject(const QString &name, QObject *object);
    void unRegisterPluginInstanceObject(const QString &name);
    QObject *getPluginInstanceObject(const QString &name) const;

private:
    QMap<QString, QPointer<QObject>> m_instanceObjects;
};
