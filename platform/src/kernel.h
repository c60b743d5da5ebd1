// Kernel objects of the platform layer: the handle table and waitable objects.
#pragma once

#include <kplatform/winbase.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace kplatform {

class KernelObject
{
public:
    virtual ~KernelObject() = default;
    // Both run with the kernel lock held.
    virtual bool isSignalled(DWORD threadId) const = 0;
    virtual void acquire(DWORD threadId) { (void)threadId; }

    std::u16string name;
};

// The one lock and condition of every waitable object: a state change notifies
// all waiters, each of which re-checks its own objects.
std::mutex &kernelMutex();
std::condition_variable &kernelCondition();

HANDLE insertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle); // takes the kernel lock

template <typename T> std::shared_ptr<T> lookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

DWORD currentThreadId();

// Named objects of every kind share one namespace. Both take the kernel lock.
// The live object of that name, or null.
std::shared_ptr<KernelObject> findNamedObject(const std::u16string &name);
// Gives the object its name; false, and nothing changes, when a live object has it.
bool registerNamedObject(const std::u16string &name, const std::shared_ptr<KernelObject> &object);

} // namespace kplatform
