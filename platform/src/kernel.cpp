/*
 * Implements Win32-style events, mutexes, semaphores, threads, waits and tick counters on the C++
 * standard library and Linux calls. One table maps handles to shared kernel objects, and a second
 * map finds named objects without keeping them alive. A single mutex guards both maps and the
 * objects' state. A state change is made under that mutex and announced on one condition variable;
 * woken waiters re-check their own objects and acquire what they waited for. The mutex is not
 * recursive, so helpers that take it, such as lookupHandle, must be called without it held.
 */
#include "kernel.h"
#include "desktop.h"
#include "strings.h"

#include <windows.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kplatform {

namespace {

struct HandleTable
{
    // Each handle owns a reference, so an object opened twice has two entries and survives until
    // both are closed and no wait or thread still holds it.
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
    // Weak references, so a name alone does not keep its object alive. An entry can outlive its
    // object; lookups then treat the name as free.
    std::map<std::u16string, std::weak_ptr<KernelObject>> named;
    // Grows by 4 per handle and is not wound back on close: 0x104, 0x108, 0x10C. A closed handle's
    // value is therefore not handed to a later object.
    uintptr_t next = 0x104;

    // A new handle on `object`. Expects the kernel lock.
    HANDLE add(std::shared_ptr<KernelObject> object)
    {
        const HANDLE handle = reinterpret_cast<HANDLE>(next);
        next += 4;
        objects.emplace(handle, std::move(object));
        return handle;
    }
};

HandleTable &handleTable()
{
    static HandleTable table;
    return table;
}

// Both flags are read and written under the kernel lock.
class Event : public KernelObject
{
public:
    bool isSignalled(DWORD) const override { return state; }
    void acquire(DWORD) override
    {
        // An auto-reset event lets one waiter through: SetEvent wakes every waiter, the first to
        // get the lock clears the state here, and the others find it false and wait again. A
        // manual-reset event stays set until ResetEvent.
        if (!manualReset)
            state = false;
    }
    bool manualReset = false;
    bool state = false;
};

class Mutex : public KernelObject
{
public:
    // Owner 0 means free. The owning thread also sees the mutex as signalled, so it can take it
    // again without blocking on itself.
    bool isSignalled(DWORD threadId) const override { return owner == 0 || owner == threadId; }
    void acquire(DWORD threadId) override
    {
        owner = threadId;
        // Counts nested acquisitions; ReleaseMutex frees the owner only when this is back to 0.
        ++count;
    }
    DWORD owner = 0;
    unsigned count = 0;
};

class Semaphore : public KernelObject
{
public:
    bool isSignalled(DWORD) const override { return count > 0; }
    void acquire(DWORD) override { --count; }
    LONG count = 0;
    LONG maximum = 0;
};

// Signalled once finished is set, and acquire is left as the base's no-op, so any number of waits
// on an ended thread succeed.
class Thread : public KernelObject
{
public:
    bool isSignalled(DWORD) const override { return finished; }
    DWORD threadId = 0;
    DWORD exitCode = STILL_ACTIVE;
    // Set by the new thread once threadId is valid; startThread blocks on it.
    bool started = false;
    // False only between a suspended creation and ResumeThread; the body does not run until it is
    // true.
    bool resumed = true;
    bool finished = false;
};

// Creates or opens a named object of type T under the kernel lock.
template <typename T, typename Init> HANDLE createNamed(const std::u16string &name, Init init)
{
    std::lock_guard<std::mutex> lock(kernelMutex());
    HandleTable &table = handleTable();
    if (!name.empty()) {
        auto found = table.named.find(name);
        if (found != table.named.end()) {
            // Locking the weak reference both tests that the object lives and keeps it alive until
            // the new handle owns it. An expired entry falls through to creation and is
            // overwritten there.
            if (auto existing = found->second.lock()) {
                // Names are shared by all kinds of object, so a name held by, say, a mutex cannot
                // be opened as an event.
                if (!std::dynamic_pointer_cast<T>(existing)) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return nullptr;
                }
                const HANDLE handle = table.add(existing);
                // The caller still gets a valid handle; this code is how it learns that init was
                // not run and its initial values were not applied.
                SetLastError(ERROR_ALREADY_EXISTS);
                return handle;
            }
        }
    }
    auto object = std::make_shared<T>();
    // Runs under the kernel lock and before the object can be found by handle or name, so no other
    // thread sees it half set up. For the same reason init must not take the lock.
    init(*object);
    object->name = name;
    const HANDLE handle = table.add(object);
    if (!name.empty())
        table.named[name] = object;
    // Clears any earlier error, so a caller can tell a new object from ERROR_ALREADY_EXISTS.
    SetLastError(ERROR_SUCCESS);
    return handle;
}

template <typename T> HANDLE openNamed(const std::u16string &name)
{
    std::lock_guard<std::mutex> lock(kernelMutex());
    HandleTable &table = handleTable();
    auto found = table.named.find(name);
    std::shared_ptr<KernelObject> existing = found == table.named.end() ? nullptr : found->second.lock();
    if (!existing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<T>(existing)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return table.add(existing);
}

std::u16string fromNarrow(LPCSTR text)
{
    return text ? QString::fromLocal8Bit(text).toStdU16String() : std::u16string();
}

// One value per thread, so a failure on one thread does not overwrite the code another is about to
// read.
thread_local DWORD t_lastError = 0;

} // namespace

std::mutex &kernelMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable &kernelCondition()
{
    static std::condition_variable condition;
    return condition;
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> lock(kernelMutex());
    return handleTable().add(std::move(object));
}

// Returns a counted reference, so the object stays valid for the caller even if another thread
// closes the handle meanwhile. Reading its state afterwards needs the lock again.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto found = handleTable().objects.find(handle);
    return found == handleTable().objects.end() ? nullptr : found->second;
}

DWORD currentThreadId()
{
    // Asked of the kernel once per thread and then cached. On Linux the main thread's id equals
    // the process id, which the message queue code uses to recognise the main thread.
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

std::shared_ptr<KernelObject> findNamedObject(const std::u16string &name)
{
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto found = handleTable().named.find(name);
    return found == handleTable().named.end() ? nullptr : found->second.lock();
}

bool registerNamedObject(const std::u16string &name, const std::shared_ptr<KernelObject> &object)
{
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto &named = handleTable().named;
    auto found = named.find(name);
    // Only a live object blocks the name; an expired entry is replaced below.
    if (found != named.end() && !found->second.expired())
        return false;
    object->name = name;
    named[name] = object;
    return true;
}

} // namespace kplatform

using namespace kplatform;

DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // Declared before the lock, hence destroyed after it: if this was the last reference, the
    // object's destructor runs once the mutex is free.
    std::shared_ptr<KernelObject> released;
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto &objects = handleTable().objects;
    auto found = objects.find(hObject);
    if (found == objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The object itself is released outside the table but still under the lock:
    // its destructor touches nothing that needs another lock.
    released = std::move(found->second);
    objects.erase(found);
    return TRUE;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    return createNamed<Event>(fromWide(lpName), [&](Event &event) {
        event.manualReset = bManualReset != FALSE;
        event.state = bInitialState != FALSE;
    });
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName)
{
    const std::u16string name = fromNarrow(lpName);
    // A null name must stay null rather than become an empty string. The local string keeps the
    // pointer valid for the length of the call.
    return CreateEventW(attributes, bManualReset, bInitialState, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName)
{
    return openNamed<Event>(fromWide(lpName));
}

namespace {

// Shared path of the calls that alter an object: finds it, checks its type and applies `change`
// under one hold of the lock. `change` returns false to refuse, after setting the last error
// itself, and then nobody is woken. It must not call anything that takes the kernel lock.
template <typename T, typename Change> BOOL changeObject(HANDLE handle, Change change)
{
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto found = handleTable().objects.find(handle);
    T *object = found == handleTable().objects.end() ? nullptr : dynamic_cast<T *>(found->second.get());
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!change(*object))
        return FALSE;
    // Waiters on every object share this condition, so all must wake; notifying just one could
    // pick a thread waiting for something else.
    kernelCondition().notify_all();
    return TRUE;
}

} // namespace

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    return changeObject<Event>(hEvent, [](Event &event) {
        event.state = true;
        return true;
    });
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    return changeObject<Event>(hEvent, [](Event &event) {
        event.state = false;
        return true;
    });
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName)
{
    const DWORD self = currentThreadId();
    bool created = false;
    // The callback runs only for a new object, so `created` tells creation from opening.
    // bInitialOwner has no effect on a mutex that already existed.
    HANDLE handle = createNamed<Mutex>(fromWide(lpName), [&](Mutex &) { created = true; });
    if (handle && created && bInitialOwner) {
        // A fresh object cannot be contended yet; take it as its creator.
        if (auto mutex = lookupHandleAs<Mutex>(handle)) {
            std::lock_guard<std::mutex> lock(kernelMutex());
            mutex->acquire(self);
        }
    }
    return handle;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL bInitialOwner, LPCSTR lpName)
{
    const std::u16string name = fromNarrow(lpName);
    return CreateMutexW(attributes, bInitialOwner, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName)
{
    return openNamed<Mutex>(fromWide(lpName));
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    const DWORD self = currentThreadId();
    return changeObject<Mutex>(hMutex, [self](Mutex &mutex) {
        if (mutex.owner != self || mutex.count == 0) {
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
        // A thread that acquired twice has count 2: the first release leaves 1 and keeps
        // ownership, the second reaches 0 and frees the mutex.
        if (--mutex.count == 0)
            mutex.owner = 0;
        return true;
    });
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName)
{
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createNamed<Semaphore>(fromWide(lpName), [&](Semaphore &semaphore) {
        semaphore.count = lInitialCount;
        semaphore.maximum = lMaximumCount;
    });
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    return changeObject<Semaphore>(hSemaphore, [&](Semaphore &semaphore) {
        // Subtracting from the maximum avoids overflowing the sum. With count 3 and maximum 5,
        // releasing 3 fails since 3 > 2, while releasing 2 passes since 3 > 3 is false. A refused
        // release changes nothing.
        if (lReleaseCount <= 0 || semaphore.count > semaphore.maximum - lReleaseCount) {
            SetLastError(ERROR_INVALID_PARAMETER); // ERROR_TOO_MANY_POSTS on Windows
            return false;
        }
        if (lpPreviousCount)
            *lpPreviousCount = semaphore.count;
        semaphore.count += lReleaseCount;
        return true;
    });
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds)
{
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const DWORD self = currentThreadId();
    std::unique_lock<std::mutex> lock(kernelMutex());
    // Holding references keeps the objects alive through the wait even if their handles are closed
    // by another thread.
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        // Searches the table directly because lookupHandle would lock the mutex already held here.
        auto found = handleTable().objects.find(lpHandles[i]);
        if (found == handleTable().objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(found->second);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    for (;;) {
        // Nothing is acquired until all objects are signalled at once, under the same hold of the
        // lock, so a wait that is not yet satisfied takes none of them.
        if (bWaitAll) {
            bool all = true;
            for (const auto &object : objects)
                all = all && object->isSignalled(self);
            if (all) {
                for (const auto &object : objects)
                    object->acquire(self);
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest signalled index wins and only that object is acquired: if handles 1 and 2
            // are both signalled, the result is WAIT_OBJECT_0 + 1 and handle 2 is left untouched.
            for (DWORD i = 0; i < nCount; ++i) {
                if (objects[i]->isSignalled(self)) {
                    objects[i]->acquire(self);
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        // Reached only after a failed check, so a zero timeout polls the objects once without
        // blocking.
        if (dwMilliseconds == 0)
            return WAIT_TIMEOUT;
        if (dwMilliseconds == INFINITE) {
            // Waiting releases the kernel lock, which lets other threads change state. Any
            // wake-up, even one for an unrelated object, just leads back to the checks above.
            kernelCondition().wait(lock);
        } else if (kernelCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the state may have changed just as the time ran out.
            dwMilliseconds = 0;
        }
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                      DWORD dwMilliseconds, BOOL)
{
    return WaitForMultipleObjects(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

ULONGLONG WINAPI GetTickCount64(void)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2000 + 345 = 2345.
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec / 1000000);
}

DWORD WINAPI GetTickCount(void)
{
    // Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days; unsigned subtraction
    // still gives correct shorter intervals.
    return static_cast<DWORD>(GetTickCount64());
}

DWORD WINAPI GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}

DWORD WINAPI GetCurrentThreadId(void)
{
    return currentThreadId();
}

namespace {

// Runs `body` on a detached thread and returns its handle. The thread's closure holds its own
// reference to the object, so closing the handle early neither stops the thread nor frees its
// state.
HANDLE startThread(std::function<DWORD()> body, unsigned flags, DWORD *threadId)
{
    auto thread = std::make_shared<Thread>();
    thread->resumed = (flags & CREATE_SUSPENDED) == 0;
    const HANDLE handle = insertHandle(thread);
    std::thread([thread, body = std::move(body)] {
        {
            std::unique_lock<std::mutex> lock(kernelMutex());
            thread->threadId = currentThreadId();
            // Announced before waiting for resumed; otherwise creating a suspended thread would
            // block its creator, which waits for started.
            thread->started = true;
            kernelCondition().notify_all();
            kernelCondition().wait(lock, [&] { return thread->resumed; });
        }
        // Runs without the kernel lock, since the body may itself wait on objects or change them.
        const DWORD code = body();
        // On Windows the handle is signalled once the thread is gone from the session.
        endThreadSession();
        // The exit code and finished are set together, after the session cleanup, so a thread
        // released by this handle finds the code ready and the ended thread's windows already
        // destroyed.
        std::lock_guard<std::mutex> lock(kernelMutex());
        thread->exitCode = code;
        thread->finished = true;
        kernelCondition().notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(kernelMutex());
    // Blocks until the new thread has recorded its id, so the id below is valid even for a
    // suspended thread.
    kernelCondition().wait(lock, [&] { return thread->started; });
    if (threadId)
        *threadId = thread->threadId;
    return handle;
}

} // namespace

uintptr_t _beginthreadex(void *, unsigned, _beginthreadex_proc_type start_address, void *arglist,
                         unsigned initflag, unsigned *thrdaddr)
{
    if (!start_address) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD id = 0;
    HANDLE handle = startThread([=] { return static_cast<DWORD>(start_address(arglist)); }, initflag, &id);
    if (thrdaddr)
        *thrdaddr = id;
    return reinterpret_cast<uintptr_t>(handle);
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return startThread([=] { return lpStartAddress(lpParameter); }, dwCreationFlags, lpThreadId);
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    // Stays at -1, the failure value, when the handle is not a thread and the callback never runs.
    DWORD previous = static_cast<DWORD>(-1);
    changeObject<Thread>(hThread, [&](Thread &thread) {
        // Reports 1 for the call that lets a suspended thread go and 0 if it was already running.
        // The notification from changeObject then wakes the thread waiting in startThread.
        previous = thread.resumed ? 0 : 1;
        thread.resumed = true;
        return true;
    });
    return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    auto thread = lookupHandleAs<Thread>(hThread);
    if (!thread || !lpExitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Taken only after lookupHandleAs has released the same mutex. Until the thread finishes, the
    // code read here is STILL_ACTIVE.
    std::lock_guard<std::mutex> lock(kernelMutex());
    *lpExitCode = thread->exitCode;
    return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE Thread)
{
    // The parameter named Thread hides the class, so `class` is needed to name the type.
    auto thread = lookupHandleAs<class Thread>(Thread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lock(kernelMutex());
    return thread->threadId;
}
