// One reference on a COM object, released when its holder goes, so that a
// data object or enumerator a function asks for is let go of on every path out.
//
// Thread-safety: a holder belongs to one thread; the object's own rules apply.
#pragma once

namespace clpbrd {

template <typename Interface> class ComRef
{
public:
    ComRef() = default;
    // Takes over the one reference `object` carries; null holds nothing.
    explicit ComRef(Interface *object) : m_object(object) {}
    ~ComRef()
    {
        if (m_object)
            m_object->Release();
    }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;

    // Where a call that hands out a new reference puts it; for an empty holder.
    Interface **out() { return &m_object; }
    Interface *get() const { return m_object; }

private:
    Interface *m_object = nullptr;
};

} // namespace clpbrd
