// Texts and variants crossing the host's object model.
// Thread-safety: none needed; values only.
#pragma once

#include <windows.h>

#include <QString>

// A BSTR the caller owns, freed when it goes.
class KxBstr
{
public:
    KxBstr() = default;
    explicit KxBstr(const QString &text)
        : m_text(SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), static_cast<UINT>(text.size())))
    {}
    ~KxBstr() { SysFreeString(m_text); }
    KxBstr(const KxBstr &) = delete;
    KxBstr &operator=(const KxBstr &) = delete;

    // The out argument of a host getter; frees what it held first.
    BSTR *out()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    BSTR get() const { return m_text; }
    QString text() const
    {
        return m_text ? QString::fromUtf16(reinterpret_cast<const ushort *>(m_text),
                                           static_cast<int>(SysStringLen(m_text)))
                      : QString();
    }

private:
    BSTR m_text = nullptr;
};

// A VARIANT the caller owns, cleared when it goes.
class KxVariant
{
public:
    KxVariant() { VariantInit(&m_value); }
    ~KxVariant() { VariantClear(&m_value); }
    KxVariant(const KxVariant &) = delete;
    KxVariant &operator=(const KxVariant &) = delete;

    VARIANT *out()
    {
        VariantClear(&m_value);
        return &m_value;
    }
    const VARIANT &get() const { return m_value; }
    // The value as a number; 0 for a kind that holds none.
    double toDouble() const
    {
        switch (m_value.vt) {
        case VT_R4:
            return static_cast<double>(m_value.fltVal);
        case VT_R8:
            return m_value.dblVal;
        case VT_I4:
            return m_value.lVal;
        case VT_I2:
            return m_value.iVal;
        case VT_BOOL:
            return m_value.boolVal ? -1 : 0;
        default:
            return 0;
        }
    }

private:
    VARIANT m_value;
};

// A 32-bit integer variant, the object model's index argument.
inline VARIANT indexVariant(long index)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = index;
    return value;
}
