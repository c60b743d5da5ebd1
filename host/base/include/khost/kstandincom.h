// What the stand-in COM objects of the host's object models share: their
// reference count (with a count of the live objects of their kind, which tests
// read to find leaks), the QueryInterface of an object that has one interface,
// and the out-argument forms of COM getters.
// Thread-safety: a count may be changed from any thread; the rest is the caller's.
// For the host's stand-ins only: module code never includes it.
#pragma once

#include <windows.h>

#include <QString>

#include <atomic>

namespace khost {
namespace detail {

inline BSTR toBstr(const QString &text)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), static_cast<UINT>(text.size()));
}

inline QString fromBstr(BSTR text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const ushort *>(text), static_cast<int>(SysStringLen(text)))
                : QString();
}

// The reference count and the life of one stand-in object: it starts with one
// reference (the creator's) and deletes itself when the last one goes.
class Counted
{
public:
    explicit Counted(std::atomic<int> &liveObjects) : m_liveObjects(liveObjects) { ++m_liveObjects; }
    virtual ~Counted() { --m_liveObjects; }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;

    ULONG addRef() { return ++m_count; }
    ULONG release()
    {
        const ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }

private:
    std::atomic<int> &m_liveObjects;
    std::atomic<ULONG> m_count{1};
};

// An object with one interface answers IUnknown and that interface's `iid` with it.
template <class Interface>
HRESULT queryOnly(Interface *self, REFIID riid, void **object, const IID &iid = IID_IUnknown)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, iid))
        return E_NOINTERFACE;
    *object = self;
    self->AddRef();
    return S_OK;
}

// A value through an out argument.
template <class T, class Value> HRESULT putOut(T *out, Value value)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

// A new object (which carries its creator's reference) through an out argument.
template <class Interface> HRESULT handOut(Interface *object, Interface **out)
{
    if (!out) {
        object->Release();
        return E_POINTER;
    }
    *out = object;
    return S_OK;
}

} // namespace detail
} // namespace khost

// AddRef and Release of a stand-in that derives from Counted, for every
// interface it derives from.
#define KHOST_COUNTED_UNKNOWN                                                                                \
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                           \
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
