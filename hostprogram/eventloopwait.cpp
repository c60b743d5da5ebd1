/*
 * Keeps the calling thread's events running while it polls a condition about once a millisecond,
 * with a last test of it after the deadline.
 */
#include "eventloopwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool runEventsUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void runEventsFor(int ms)
{
    runEventsUntil([] { return false; }, ms);
}
