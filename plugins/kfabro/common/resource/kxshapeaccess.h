// Access to the shapes of the host's object model behind a shape range.
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <windows.h>

namespace oldapi {
class VmoShape;
class VmoShapeRange;
} // namespace oldapi
namespace drawing {
class AbstractShape;
}

// Holds one reference on a host interface and releases it when it goes.
template <class Interface> class KxHeld
{
public:
    KxHeld() = default;
    ~KxHeld()
    {
        if (m_object)
            m_object->Release();
    }
    KxHeld(const KxHeld &) = delete;
    KxHeld &operator=(const KxHeld &) = delete;

    // Out arguments of host calls that hand out a reference.
    Interface **out() { return &m_object; }
    void **outVoid() { return reinterpret_cast<void **>(&m_object); }
    Interface *operator->() const { return m_object; }
    Interface *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    Interface *m_object = nullptr;
};

// The drawing shape behind an object-model shape, through its core-object
// access; null when a step yields nothing. The pointer carries no reference:
// it stays valid while the document holds the shape.
drawing::AbstractShape *getCoreShapeFromShape(oldapi::VmoShape *shape);
// The drawing shape of a range that holds exactly one shape, else null.
drawing::AbstractShape *getCoreShapeFromRange(oldapi::VmoShapeRange *range);

// Whether the range's first shape holds text that is not only white space:
// through the word processor's shape interface in the word processor, through
// the range's text frame elsewhere. E_FAIL without range or application, or
// when a call on the way fails; `hasText` is false then.
HRESULT shapeRangeHasText(oldapi::VmoShapeRange *range, bool &hasText);
