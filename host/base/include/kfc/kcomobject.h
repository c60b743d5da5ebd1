// The core library's COM object template. KComObject<T, Model> completes a
// class T that implements one COM interface (and so IUnknown) with its
// reference count, QueryInterface for IUnknown and that interface, and its
// life: memory from the fast allocator, the module's count of live COM
// objects raised while it lives.
//
// T names its interface:
//
//     class KxThing : public IDataObject {
//     public:
//         using PrimaryInterface = IDataObject;
//         static const IID &primaryInterfaceId() { return IID_IDataObject; }
//         ...
//     };
//     IDataObject *object = kfc::KComObject<KxThing, kfc::KMultiThreadModel>::create(...);
//
// The creator holds the one reference `create` hands out. The last Release
// pins the count at 0x7FFFFFFF, calls T's `void finalRelease()` when T has
// one, then destroys the object. finalRelease runs while the object is still
// whole, so what it releases may call back into the object (an AddRef and
// Release then cannot destroy it twice); T's destructor must not.
//
// Every module that instantiates the template defines lockModule() and
// unlockModule(), which raise and lower its count of live COM objects.
//
// Thread-safety: with KMultiThreadModel the count changes atomically, so
// AddRef and Release may be called from any thread; what T guards is T's.
#pragma once

#include <kxfastalloc.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <new>
#include <utility>

long lockModule();
long unlockModule();

namespace kfc {

// Reference counts changed with atomic (interlocked) operations.
struct KMultiThreadModel
{
    using Count = std::atomic<LONG>;
    static LONG increment(Count &count) { return ++count; }
    static LONG decrement(Count &count) { return --count; }
};

template <class T, class ThreadModel = KMultiThreadModel>
class KComObject final : public T
{
public:
    // A new object with a count of 1, or null when no memory can be had.
    template <class... Args>
    static KComObject *create(Args &&...args)
    {
        void *memory = _XFastAllocate(sizeof(KComObject));
        if (!memory)
            return nullptr;
        auto *object = new (memory) KComObject(std::forward<Args>(args)...);
        lockModule();
        return object;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, T::primaryInterfaceId())) {
            *object = static_cast<typename T::PrimaryInterface *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return static_cast<ULONG>(ThreadModel::increment(m_count));
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = ThreadModel::decrement(m_count);
        if (count != 0)
            return static_cast<ULONG>(count);
        m_count = 0x7FFFFFFF;
        callFinalRelease(this, 0);
        unlockModule();
        this->~KComObject();
        _XFastDeallocate(this, sizeof(KComObject));
        return 0;
    }

private:
    template <class... Args>
    explicit KComObject(Args &&...args) : T(std::forward<Args>(args)...)
    {
    }
    ~KComObject() = default;

    // Named apart from T's hook: a member of this class called finalRelease
    // would hide T's, and the hook would never run.
    template <class U>
    static auto callFinalRelease(U *object, int) -> decltype(object->finalRelease(), void())
    {
        object->finalRelease();
    }
    template <class U>
    static void callFinalRelease(U *, long)
    {
    }

    typename ThreadModel::Count m_count{1};
};

} // namespace kfc
