#include <khost/control.h>
#include <vmodocproperties.h>

#include <QDateTime>

#include <atomic>
#include <vector>

const IID IID_VmoDocumentProperty = {
    0xDB62F28C, 0x0FF5, 0x4069, {0x83, 0x7E, 0xBA, 0x68, 0x6C, 0xDE, 0xBB, 0x6F}};
const IID IID_VmoDocumentProperties = {
    0xD0062036, 0x8B4B, 0x4042, {0xB0, 0xD4, 0xFB, 0x7F, 0x14, 0xE0, 0xA3, 0xF1}};

namespace {

std::atomic<int> g_liveObjects{0};

// Days since 1899-12-30, the OLE automation date.
DATE oleDate(const QDateTime &time)
{
    const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return static_cast<double>(origin.msecsTo(time.toUTC())) / 86400000.0;
}

template <class Interface> class RefCounted : public Interface
{
public:
    RefCounted(const IID &iid) : m_iid(iid) { ++g_liveObjects; }
    virtual ~RefCounted() { --g_liveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, m_iid)) {
            *object = static_cast<Interface *>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }

private:
    const IID &m_iid;
    std::atomic<ULONG> m_count{1};
};

class NamedValue : public RefCounted<oldapi::VmoDocumentProperty>
{
public:
    explicit NamedValue(const khost::control::NamedValueSpec &spec)
        : RefCounted(IID_VmoDocumentProperty), m_spec(spec)
    {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(reinterpret_cast<const OLECHAR *>(m_spec.name.utf16()));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Value(VARIANT *value) override
    {
        if (!value)
            return E_POINTER;
        if (!m_spec.valueReadable)
            return E_FAIL;
        VariantInit(value);
        switch (m_spec.type) {
        case 1:
            value->vt = VT_I4;
            value->lVal = m_spec.value.toInt();
            break;
        case 2:
            value->vt = VT_BOOL;
            value->boolVal = m_spec.value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case 3:
            value->vt = VT_DATE;
            value->date = oleDate(m_spec.value.toDateTime());
            break;
        case 5:
            value->vt = VT_R8;
            value->dblVal = m_spec.value.toDouble();
            break;
        default:
            value->vt = VT_BSTR;
            value->bstrVal =
                SysAllocString(reinterpret_cast<const OLECHAR *>(m_spec.value.toString().utf16()));
            break;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Type(long *type) override
    {
        if (!type)
            return E_POINTER;
        if (!m_spec.typeReadable)
            return E_FAIL;
        *type = m_spec.type;
        return S_OK;
    }

private:
    khost::control::NamedValueSpec m_spec;
};

class NamedValues : public RefCounted<oldapi::VmoDocumentProperties>
{
public:
    explicit NamedValues(const QList<khost::control::NamedValueSpec> &specs)
        : RefCounted(IID_VmoDocumentProperties), m_specs(specs)
    {}

    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_specs.size();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Item(long index, oldapi::VmoDocumentProperty **property) override
    {
        if (!property)
            return E_POINTER;
        *property = nullptr;
        if (index < 1 || index > m_specs.size())
            return E_INVALIDARG;
        *property = new NamedValue(m_specs.at(static_cast<int>(index - 1)));
        return S_OK;
    }

private:
    QList<khost::control::NamedValueSpec> m_specs;
};

} // namespace

namespace khost {
namespace control {

oldapi::VmoDocumentProperties *createNamedValueCollection(const QList<NamedValueSpec> &values)
{
    return new NamedValues(values);
}

int liveNamedValueObjects()
{
    return g_liveObjects;
}

} // namespace control
} // namespace khost
