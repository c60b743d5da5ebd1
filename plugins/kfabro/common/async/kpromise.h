// Promise chains of asynchronous steps on one thread.
//
// A step is an executor: it receives resolve and reject, starts some work and
// later calls exactly one of them, once. A promise starts from one executor
// (create), from a group that starts together (fromExecutors) or from a list
// that runs one after another (fromExecutorsShared); `then` adds steps, each of
// which runs its onResolve when the step before resolved and its onReject when
// it rejected; `finally` callbacks run when the chain ends, after which the
// promise deletes itself (deleteLater).
//
// Guarantees:
// - Nothing runs inside start(), nor inside a resolve or reject: every hand-over
//   is a deferred call (fabro::makeDeferred) on the thread that called resolve
//   or reject, which must run a Qt event loop.
// - The default onReject of `then` ends the chain: later steps are skipped, the
//   finally callbacks run, the promise is deleted.
// - A group resolves when all of its executors have resolved and rejects on the
//   first reject; it settles once, so a late resolve or reject is ignored.
// - A sequence starts each executor after the previous one called resolve or
//   reject; a reject does not stop it. After the last one the next step's
//   onResolve runs.
// - finally callbacks added before the chain ends run, in the order added, also
//   those added while it runs. Once the chain has ended, every late call that
//   reaches it (a step called twice, a group executor calling both) is ignored.
// - A missing (empty) executor or handler passes on as if it had resolved.
// Not guaranteed: a chain whose steps never call resolve or reject never ends
// and its promise is never deleted.
// Thread-safety: none; build, start and run a chain on one thread.
#pragma once

#include <QList>
#include <QObject>

#include <functional>

namespace fabro {

using Executor = std::function<void(std::function<void()> resolve, std::function<void()> reject)>;

class KPromise : public QObject
{
    Q_OBJECT
public:
    // A promise whose first step is the executor.
    static KPromise *create(Executor executor);
    // A promise that starts all executors together; its first `then` follows the group.
    static KPromise *fromExecutors(const QList<Executor> &executors);
    // A promise that runs the executors one after another.
    static KPromise *fromExecutorsShared(const QList<Executor> &executors);
    // An executor that calls fn and then resolve; it never rejects.
    static Executor fromFunction(std::function<void()> fn);

    // Appends a step; without onReject, a reject ends the chain.
    KPromise *then(Executor onResolve, Executor onReject = Executor());
    KPromise *finally(std::function<void()> fn);
    QList<std::function<void()>> finallyList() const;
    // Builds the chain from the steps present now and sets it going; steps added later are not part of it.
    KPromise *start();

private:
    struct Continuation
    {
        Executor onResolve;
        Executor onReject;
    };

    KPromise();
    void finish();
    void runNext(std::function<void()> done);
    bool isRunning() const { return !m_finished; }

    QList<Executor> m_executors;
    QList<Executor> m_sequence;
    QList<Continuation> m_continuations;
    QList<std::function<void()>> m_finallyCallbacks;
    bool m_finished = false;
};

} // namespace fabro
