#include "kdeferredcalls.h"

#include "kthreadrunner.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <memory>

namespace fabro {

namespace {

// A one-shot slot for a pending call. On the application's thread it is also a
// child of the application, so a call still pending when the application goes
// is released with it (never run) instead of being left behind.
KFunctionSingleSlot *pendingCallSlot(std::function<void()> fn)
{
    auto *slot = new KFunctionSingleSlot(std::move(fn));
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        slot->setParent(app);
    return slot;
}

} // namespace

std::function<void()> makeDeferred(std::function<void()> fn)
{
    return [fn]() { QTimer::singleShot(0, pendingCallSlot(fn), SLOT(onTrigger())); };
}

void setTimeout(int ms, std::function<void()> fn)
{
    QTimer::singleShot(ms, pendingCallSlot(std::move(fn)), SLOT(onTrigger()));
}

QTimer *setOwnedTimeout(QObject *owner, int ms, std::function<void()> fn)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        if (fn)
            fn();
    });
    timer->start(qMax(ms, 0));
    return timer;
}

int setInterval(int ms, std::function<void()> fn)
{
    auto *slot = pendingCallSlot(std::move(fn));
    // The timer is the slot's child: it goes when the slot deletes itself after the run.
    auto *timer = new QTimer(slot);
    QObject::connect(timer, SIGNAL(timeout()), slot, SLOT(onTrigger()));
    timer->setInterval(ms);
    timer->setSingleShot(true);
    timer->start();
    return timer->timerId();
}

std::function<void()> makeIntervalStarter(std::function<void()> fn, int ms)
{
    auto pendingTimer = std::make_shared<int>(0);
    return [fn, ms, pendingTimer]() {
        if (*pendingTimer != 0)
            return;
        // Cleared only after fn returns, so that fn's own calls are ignored.
        *pendingTimer = setInterval(ms, [fn, pendingTimer] {
            if (fn)
                fn();
            *pendingTimer = 0;
        });
    };
}

} // namespace fabro
