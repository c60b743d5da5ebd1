// The module's count of live COM objects (its clipboard data objects and
// their format enumerators). Nothing in the module depends on its value.
#include <windows.h>

#include <atomic>

namespace {
std::atomic<long> liveComObjects{0};
}

long lockModule()
{
    return ++liveComObjects;
}

long unlockModule()
{
    return --liveComObjects;
}
