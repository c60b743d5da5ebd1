// Thread runners by kind and the task scheduler.
//
// A runner hands tasks to the host's task poster for its kind:
//   0 "default"    the worker of the runner's own poster (delayed tasks flushed at the end)
//   1 "ui"         the application's main thread
//   2 "message"    the worker of the runner's own poster, which also owns a message window
//   3 "new_thread" a poster made for that one task
// Any other kind has no runner: nothing is posted and the canceller is empty.
//
// One runner exists per kind, made on first use and kept in a process-wide
// registry that is cleared when the application emits aboutToQuit(); a post
// after that makes a new runner, which nothing clears. The runners taken out
// at the quit are destroyed after the registry's lock is released, so that a
// task still running (or a delayed task flushed then) may post again.
//
// postTaskAndReply guarantees: the reply runs on the thread that called it,
// after the task, or not at all (when that thread's QThread object is gone or
// its thread has finished). A cancelled post runs neither. Neither ever runs
// inside the call. Nothing of the post stays attached to the posting thread
// once its reply ran or was dropped.
#pragma once

#include <kthreadtaskposter.h>

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QVariantMap>
#include <QWeakPointer>

#include <functional>
#include <memory>

namespace fabro {

using Task = std::function<void(const volatile bool &cancelled)>;

enum KThreadRunnerKind
{
    kRunnerDefault = 0,
    kRunnerUI = 1,
    kRunnerMessage = 2,
    kRunnerNewThread = 3
};

struct KObjectCookieLink;

// A token that tells a queued function whether an object still exists. The
// host is a child of the watched object and holds the only strong reference;
// when the object is destroyed every cookie expires.
class KObjectCookieHost : public QObject
{
    Q_OBJECT
public:
    ~KObjectCookieHost() override;

    // The host lives as long as the watched object.
    // Thread-safety: may be called on any thread, for an object of any thread.
    static QWeakPointer<QObject *> createCookie(QObject *watched);

    // The watched object while the cookie is alive, else null.
    static QObject *cookieObject(const QWeakPointer<QObject *> &cookie);

private:
    friend class KObjectCookieLease;
    explicit KObjectCookieHost(QObject *watched);
    static KObjectCookieHost *attachHost(QObject *watched);

    QSharedPointer<QObject *> m_cell;
    std::shared_ptr<KObjectCookieLink> m_link; // set for a lease's host
};

// A cookie for one asynchronous round trip (a post and its reply). Its host
// goes once the lease is destroyed (from the event loop of the watched
// object's thread), instead of staying attached to the watched object for its
// whole life, so that posting often does not pile hosts up on a thread.
// Hold it by shared pointer in every function of the round trip.
// Thread-safety: made, read and destroyed on any thread.
class KObjectCookieLease
{
public:
    explicit KObjectCookieLease(QObject *watched);
    ~KObjectCookieLease();
    KObjectCookieLease(const KObjectCookieLease &) = delete;
    KObjectCookieLease &operator=(const KObjectCookieLease &) = delete;

    // The watched object while it exists, else null.
    QObject *object() const;

private:
    QWeakPointer<QObject *> m_cookie;
    std::shared_ptr<KObjectCookieLink> m_link;
};

// Holds one function and calls it from its one slot, then deletes itself
// (deleteLater): good for a single trigger.
class KFunctionSingleSlot : public QObject
{
    Q_OBJECT
public:
    explicit KFunctionSingleSlot(std::function<void()> fn);

protected slots:
    // Reached through connections (SIGNAL/SLOT texts), never called directly.
    void onTrigger();

private:
    std::function<void()> m_fn;
};

class KThreadRunner;

struct KThreadRunnerRegistry
{
    QMutex mutex;
    QMap<QString, QSharedPointer<KThreadRunner>> runners;
};

class KThreadRunner : public QObject
{
    Q_OBJECT
public:
    ~KThreadRunner() override;

    virtual bool init();
    virtual QString name() const;
    virtual QSharedPointer<KThreadTaskCanceller> postTask(Task task, const KThreadTaskLocation &location) = 0;
    virtual QSharedPointer<KThreadTaskCanceller> postDelayTask(Task task, int ms,
                                                               const KThreadTaskLocation &location) = 0;

    int kind() const { return m_kind; }

    static QString runnerName(int kind);
    static QSharedPointer<KThreadRunner> createRunner(const QString &name);
    static KThreadRunnerRegistry *runnerRegistry();
    static QSharedPointer<KThreadRunner> getRunner(KThreadRunnerRegistry *registry, const QString &name);

    // Observers receive every notification through their slot
    // threadRunnerNotify(QVariantMap), queued on their own thread.
    void addObserver(QObject *observer);
    void removeObserver(QObject *observer);
    void notifyObservers(const QVariantMap &data);

protected:
    explicit KThreadRunner(int kind);

    // The runner's own poster, made under the mutex on the first post (so that
    // concurrent first posts make one); null if none can be had.
    KThreadTaskPoster *lazyPoster(KThreadTaskPoster *&poster);
    // Hands the task to that poster: now when `ms` is negative, else after `ms`.
    // An empty canceller when there is no poster.
    QSharedPointer<KThreadTaskCanceller> postToPoster(KThreadTaskPoster *&poster, Task task, int ms,
                                                      const KThreadTaskLocation &location);
    // Deletes the poster, which drops the tasks it still holds.
    void releasePoster(KThreadTaskPoster *&poster);

    const int m_kind;
    QMutex m_mutex;
    QList<QPointer<QObject>> m_observers;
};

class KThreadRunnerForUI : public KThreadRunner
{
    Q_OBJECT
public:
    KThreadRunnerForUI();
    QSharedPointer<KThreadTaskCanceller> postTask(Task task, const KThreadTaskLocation &location) override;
    QSharedPointer<KThreadTaskCanceller> postDelayTask(Task task, int ms,
                                                       const KThreadTaskLocation &location) override;
};

// Every post gets a poster of its own, released on the posting thread after its
// task (also when the post was cancelled).
class KThreadRunnerForNewThread : public KThreadRunner
{
    Q_OBJECT
public:
    KThreadRunnerForNewThread();
    QSharedPointer<KThreadTaskCanceller> postTask(Task task, const KThreadTaskLocation &location) override;
    QSharedPointer<KThreadTaskCanceller> postDelayTask(Task task, int ms,
                                                       const KThreadTaskLocation &location) override;

private:
    QSharedPointer<KThreadTaskCanceller> createThreadPosterTask(Task task, int ms,
                                                                const KThreadTaskLocation &location);
};

class KTaskSchduler
{
public:
    static QSharedPointer<KThreadTaskCanceller> postTask(int kind, Task task,
                                                         const KThreadTaskLocation &location);
    static QSharedPointer<KThreadTaskCanceller>
    postTaskAndReply(int kind, Task task, const KThreadTaskLocation &location, Task reply);
};

} // namespace fabro
