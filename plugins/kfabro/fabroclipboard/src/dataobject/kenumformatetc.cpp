#include "kenumformatetc.h"

#include <kfc/kcomobject.h>

#include <algorithm>
#include <cstring>

namespace {

using KEnumFormatEtcObject = kfc::KComObject<KEnumFormatEtc, kfc::KMultiThreadModel>;

} // namespace

FORMATETC copyFormatEtc(const FORMATETC &source)
{
    FORMATETC copy = source;
    copy.ptd = nullptr;
    // A device record shorter than its own size field cannot be copied whole.
    if (source.ptd && source.ptd->tdSize >= sizeof(source.ptd->tdSize)) {
        copy.ptd = static_cast<DVTARGETDEVICE *>(CoTaskMemAlloc(source.ptd->tdSize));
        if (copy.ptd)
            std::memcpy(copy.ptd, source.ptd, source.ptd->tdSize);
    }
    return copy;
}

KEnumFormatEtc *KEnumFormatEtc::create(const std::vector<FORMATETC> &formats, std::size_t position)
{
    return KEnumFormatEtcObject::create(formats, position);
}

KEnumFormatEtc::KEnumFormatEtc(const std::vector<FORMATETC> &formats, std::size_t position)
    : m_position(std::min(position, formats.size()))
{
    m_formats.reserve(formats.size());
    for (const FORMATETC &format : formats)
        m_formats.push_back(copyFormatEtc(format));
}

KEnumFormatEtc::~KEnumFormatEtc()
{
    for (FORMATETC &format : m_formats)
        CoTaskMemFree(format.ptd);
}

HRESULT STDMETHODCALLTYPE KEnumFormatEtc::Next(ULONG count, FORMATETC *formats, ULONG *fetched)
{
    if (fetched)
        *fetched = 0;
    if (!formats && count > 0)
        return E_INVALIDARG;
    ULONG copied = 0;
    while (copied < count && m_position < m_formats.size())
        formats[copied++] = copyFormatEtc(m_formats[m_position++]);
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE KEnumFormatEtc::Skip(ULONG count)
{
    const std::size_t left = m_formats.size() - m_position;
    if (count > left) {
        m_position = m_formats.size();
        return S_FALSE;
    }
    m_position += count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE KEnumFormatEtc::Reset()
{
    m_position = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE KEnumFormatEtc::Clone(IEnumFORMATETC **clone)
{
    if (!clone)
        return E_INVALIDARG;
    *clone = create(m_formats, m_position);
    return *clone ? S_OK : E_OUTOFMEMORY;
}
