// The host's plug-in manager and its plug-ins.
//
// The plug-ins the manager knows, their folders, properties and whether they
// can be loaded come from the host program or a test (khost::control::addPlugin,
// setPluginProp). load(1, 0) only asks: it answers the state and starts
// nothing. load(0, 1) starts a load, which completes inside the call by
// default: the plug-in is then loaded (state 3) or has failed (state 1), and
// no signal follows. A plug-in whose loading is deferred
// (khost::control::setPluginLoadDeferred) answers 2 (loading) and finishes
// from the event loop of its thread: loadProgress (half, then all of its
// size), then loadSuccess or loadFailed with the state set before the signal.
// A load while loading goes on answers 2 and starts nothing new.
//
// The manager's loadFinished() follows, from the event loop, the moment the
// host reports that it has finished loading its plug-ins
// (khost::control::setPluginManagerLoaded(true) after false).
// Thread-safety: the queries may be called from any thread; load and the
// instance objects from the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QAtomicInt>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A plug-in's local attributes: the record of its description on disk.
struct KPluginAttribute
{
    QStringList texts; // its name, version and dependencies
    QString featureList;
};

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
    // With `queryOnly` set, the state; otherwise starts a load unless the
    // plug-in is loaded or loading, and returns the state afterwards.
    int load(unsigned queryOnly, unsigned start);
    // The plug-in's folder.
    QString localPath() const { return m_localPath; }
    // A property of the plug-in's description: "name" is its name unless set
    // otherwise, "version" and the rest are what the host gave; invalid when absent.
    QVariant getProp(const QString &key) const;
    void setProp(const QString &key, const QVariant &value);
    // The local attributes; false while the plug-in has none on disk (this
    // host: no property "featureList", khost::control::setPluginProp).
    bool getLocalAttr(KPluginAttribute &attribute) const;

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
    QVariantMap m_props;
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

    // Objects that plug-ins publish for each other under a name, in the live
    // manager: registering a name again replaces its object, an object that is
    // destroyed leaves its name. Null without manager or object.
    static QObject *getPluginInstanceObject(const QString &name);
    static void registerPluginInstanceObject(const QString &name, QObject *object);
    // Forgets the name's object; an unknown name does nothing.
    static void unRegisterPluginInstanceObject(const QString &name);

signals:
    void loadFinished();

private:
    QHash<QString, QPointer<QObject>> m_instanceObjects;
};
