// Variants crossing the host's object model (texts: KxBstr, kxshapeaccess.h).
// Thread-safety: none needed; values only.
#pragma once

#include <windows.h>

#include <QString>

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
