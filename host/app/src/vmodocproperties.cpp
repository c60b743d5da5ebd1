/*
 * Presents a list of named values as COM objects: a collection and the properties in it.
 * createNamedValueCollection() copies the list into the collection, and Item() makes a new
 * property object with its own copy of one entry on each call. Both classes hand the shared
 * counter to their Counted base, and liveNamedValueObjects() reads that counter.
 */
#include <khost/control/app.h>
#include <vmodocproperties.h>

#include <khost/kstandincom.h>

#include <QDateTime>

#include <atomic>

const IID IID_VmoDocumentProperty = {
    0xDB62F28C, 0x0FF5, 0x4069, {0x83, 0x7E, 0xBA, 0x68, 0x6C, 0xDE, 0xBB, 0x6F}};
const IID IID_VmoDocumentProperties = {
    0xD0062036, 0x8B4B, 0x4042, {0xB0, 0xD4, 0xFB, 0x7F, 0x14, 0xE0, 0xA3, 0xF1}};

namespace {

using khost::detail::Counted;
using khost::detail::putOut;
using khost::detail::queryOnly;
using khost::detail::toBstr;

std::atomic<int> g_liveObjects{0};

// Days since 1899-12-30, the OLE automation date.
DATE oleDate(const QDateTime &time)
{
    // Local times are converted to UTC first, and the time of day becomes the fraction: 1899-12-31
    // 12:00 UTC gives 1.5.
    const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return static_cast<double>(origin.msecsTo(time.toUTC())) / 86400000.0;
}

class NamedValue final : public oldapi::VmoDocumentProperty, public Counted
{
public:
    explicit NamedValue(const khost::control::NamedValueSpec &spec) : Counted(g_liveObjects), m_spec(spec) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoDocumentProperty>(this, riid, object, IID_VmoDocumentProperty);
    }

    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        return name ? putOut(name, toBstr(m_spec.name)) : E_POINTER;
    }

    HRESULT STDMETHODCALLTYPE get_Value(VARIANT *value) override
    {
        if (!value)
            return E_POINTER;
        // Both failure checks come before VariantInit, so a failed call leaves the caller's
        // variant as it was.
        if (!m_spec.valueReadable)
            return E_FAIL;
        // VariantInit only marks the variant as empty and frees nothing, so the caller must not
        // pass one that still owns a string or an interface.
        VariantInit(value);
        switch (m_spec.type) {
        case 1:
            value->vt = VT_I4;
            value->lVal = m_spec.value.toInt();
            break;
        case 2:
            value->vt = VT_BOOL;
            // VARIANT_TRUE is -1, so a plain bool converted to 1 would fail a comparison with it.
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
        // Type 4 and numbers without a case of their own go out as text. The string then belongs
        // to the caller, who frees it with VariantClear.
        default:
            value->vt = VT_BSTR;
            value->bstrVal = toBstr(m_spec.value.toString());
            break;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Type(long *type) override
    {
        if (!type)
            return E_POINTER;
        // Has its own flag, so the type can be readable while the value fails, and the other way
        // round.
        return m_spec.typeReadable ? putOut(type, m_spec.type) : E_FAIL;
    }

private:
    khost::control::NamedValueSpec m_spec;
};

class NamedValues final : public oldapi::VmoDocumentProperties, public Counted
{
public:
    explicit NamedValues(const QList<khost::control::NamedValueSpec> &specs)
        : Counted(g_liveObjects), m_specs(specs)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoDocumentProperties>(this, riid, object, IID_VmoDocumentProperties);
    }

    HRESULT STDMETHODCALLTYPE get_Count(long *count) override { return putOut(count, m_specs.size()); }

    HRESULT STDMETHODCALLTYPE Item(long index, oldapi::VmoDocumentProperty **property) override
    {
        if (!property)
            return E_POINTER;
        *property = nullptr;
        // Indexes start at 1: with three entries 1 to 3 are valid, and 3 reads list position 2.
        // For 0 or 4 the call fails with the output already set to null.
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
