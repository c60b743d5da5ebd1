#include "kpromise.h"

#include "kdeferredcalls.h"

#include <QPointer>

#include <memory>

namespace fabro {

namespace {

void doNothing(std::function<void()>, std::function<void()>) {}

// Runs a step's handler; a missing one passes the resolution on.
void runHandler(const Executor &handler, const std::function<void()> &resolve,
                const std::function<void()> &reject)
{
    if (handler)
        handler(resolve, reject);
    else
        resolve();
}

} // namespace

KPromise::KPromise() : QObject(nullptr) {}

KPromise *KPromise::create(Executor executor)
{
    auto *promise = new KPromise;
    promise->m_continuations.append({std::move(executor), doNothing});
    return promise;
}

KPromise *KPromise::fromExecutors(const QList<Executor> &executors)
{
    auto *promise = new KPromise;
    promise->m_executors = executors;
    return promise;
}

KPromise *KPromise::fromExecutorsShared(const QList<Executor> &executors)
{
    auto *promise = new KPromise;
    promise->m_sequence = executors;
    QPointer<KPromise> weak(promise);
    const bool empty = executors.isEmpty();
    Executor starter = [empty, weak](std::function<void()> resolve, std::function<void()>) {
        if (empty) {
            resolve();
            return;
        }
        std::function<void()> done = makeDeferred(resolve);
        if (weak)
            weak->runNext(done);
    };
    promise->m_continuations.append({starter, doNothing});
    return promise;
}

Executor KPromise::fromFunction(std::function<void()> fn)
{
    return [fn](std::function<void()> resolve, std::function<void()>) {
        if (fn)
            fn();
        resolve();
    };
}

KPromise *KPromise::then(Executor onResolve, Executor onReject)
{
    if (!onReject) {
        QPointer<KPromise> weak(this);
        onReject = [weak](std::function<void()>, std::function<void()>) {
            if (weak)
                weak->finish();
        };
    }
    m_continuations.append({std::move(onResolve), std::move(onReject)});
    return this;
}

KPromise *KPromise::finally(std::function<void()> fn)
{
    m_finallyCallbacks.append(std::move(fn));
    return this;
}

QList<std::function<void()>> KPromise::finallyList() const
{
    return m_finallyCallbacks;
}

KPromise *KPromise::start()
{
    QPointer<KPromise> weak(this);
    // A step that reaches a chain which has ended (or a promise deleted by
    // someone else) does nothing.
    auto running = [weak] { return weak && weak->isRunning(); };

    const std::function<void()> end = makeDeferred([weak] {
        if (weak)
            weak->finish();
    });
    std::function<void()> resolveStep = end;
    std::function<void()> rejectStep = end;
    // From the last pair to the first: each step's handlers get the steps that follow it.
    for (int i = m_continuations.size() - 1; i >= 0; --i) {
        const Continuation pair = m_continuations.at(i);
        const std::function<void()> nextResolve = resolveStep;
        const std::function<void()> nextReject = rejectStep;
        resolveStep = makeDeferred([running, pair, nextResolve, nextReject] {
            if (running())
                runHandler(pair.onResolve, nextResolve, nextReject);
        });
        rejectStep = makeDeferred([running, pair, nextResolve, nextReject] {
            if (running())
                runHandler(pair.onReject, nextResolve, nextReject);
        });
    }

    if (m_executors.isEmpty()) {
        resolveStep();
        return this;
    }

    // The group settles once: its first reject, or the last of all resolves.
    auto remaining = std::make_shared<int>(m_executors.size());
    auto settled = std::make_shared<bool>(false);
    const std::function<void()> resolveAll = makeDeferred([remaining, settled, resolveStep] {
        if (*settled)
            return;
        if (*remaining > 0)
            --*remaining;
        if (*remaining == 0) {
            *settled = true;
            resolveStep();
        }
    });
    const std::function<void()> rejectAny = makeDeferred([settled, rejectStep] {
        if (*settled)
            return;
        *settled = true;
        rejectStep();
    });
    const QList<Executor> executors = m_executors;
    makeDeferred([running, executors, resolveAll, rejectAny] {
        if (!running())
            return;
        for (const Executor &executor : executors)
            runHandler(executor, resolveAll, rejectAny);
    })();
    return this;
}

void KPromise::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    const QList<std::function<void()>> callbacks = std::move(m_finallyCallbacks);
    m_finallyCallbacks.clear();
    for (const auto &callback : callbacks) {
        if (callback)
            callback();
    }
    deleteLater();
}

void KPromise::runNext(std::function<void()> done)
{
    if (m_sequence.isEmpty()) {
        done();
        return;
    }
    QPointer<KPromise> weak(this);
    const std::function<void()> next = makeDeferred([weak, done] {
        if (weak)
            weak->runNext(done);
    });
    const Executor executor = m_sequence.takeFirst();
    runHandler(executor, next, next);
}

} // namespace fabro
