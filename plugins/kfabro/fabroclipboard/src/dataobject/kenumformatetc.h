// The format enumerator that the clipboard data object hands out: a snapshot
// of FORMATETC entries and a position in them.
//
// Object life is the COM template's (kfc/kcomobject.h): `create` hands out one
// reference, the last Release destroys the object, memory comes from the fast
// allocator.
//
// Thread-safety: AddRef and Release from any thread. The position is not
// guarded: one enumerator serves one caller at a time.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <cstddef>
#include <vector>

// A copy of `source` whose target device, when it has one, is a block of its
// own (CoTaskMemAlloc, tdSize bytes; null when that fails). The receiver frees
// the block with CoTaskMemFree.
FORMATETC copyFormatEtc(const FORMATETC &source);

class KEnumFormatEtc : public IEnumFORMATETC
{
public:
    using PrimaryInterface = IEnumFORMATETC;
    static const IID &primaryInterfaceId() { return IID_IEnumFORMATETC; }

    // A new enumerator over copies of `formats`, at `position` (at most their
    // number), with one reference for the caller; null when no memory can be
    // had.
    static KEnumFormatEtc *create(const std::vector<FORMATETC> &formats, std::size_t position = 0);

    // Copies up to `count` entries from the position on (each with a target
    // device of its own) and moves past them; S_OK when `count` were copied,
    // else S_FALSE. E_INVALIDARG for a null array when `count` is not 0.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC *formats, ULONG *fetched) override;
    // S_OK when `count` entries were skipped, else S_FALSE at the end.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    // An enumerator over copies of the entries, at this one's position.
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC **clone) override;

protected:
    KEnumFormatEtc(const std::vector<FORMATETC> &formats, std::size_t position);
    ~KEnumFormatEtc();

private:
    std::vector<FORMATETC> m_formats;
    std::size_t m_position = 0;
};
