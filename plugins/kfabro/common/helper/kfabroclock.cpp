#include "kfabroclock.h"

#include <QDateTime>

#include <atomic>

namespace {

std::atomic<bool> g_fixed{false};
std::atomic<qint64> g_value{0}; // the fixed time, or the offset to the system clock

} // namespace

namespace fabro {

qint64 currentMSecsSinceEpoch()
{
    if (g_fixed)
        return g_value;
    return QDateTime::currentMSecsSinceEpoch() + g_value;
}

namespace detail {

void setFixedClock(qint64 ms)
{
    g_value = ms;
    g_fixed = true;
}

void advanceClock(qint64 ms)
{
    g_value += ms;
}

void resetClock()
{
    g_fixed = false;
    g_value = 0;
}

} // namespace detail
} // namespace fabro
