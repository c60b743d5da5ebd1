// COM helpers shared by the platform layer's sources.
#pragma once

#include <kplatform/winole.h>

#include <atomic>
#include <string>

namespace kplatform {

bool isComInitialized();
bool isOleInitialized();
int &oleInitCount();

// A NUL-terminated copy from the task allocator, or null.
LPOLESTR coTaskStringCopy(const std::u16string &text);

// The IUnknown part of the layer's own objects: an atomic count from 1, deleted at
// zero, QueryInterface answering IID_IUnknown and the interfaces `matches` accepts.
template <typename Interface> class ComObject : public Interface
{
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown || matches(riid)) {
            *ppvObject = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    virtual bool matches(REFIID riid) const = 0;

private:
    std::atomic<ULONG> m_count{1};
};

} // namespace kplatform
