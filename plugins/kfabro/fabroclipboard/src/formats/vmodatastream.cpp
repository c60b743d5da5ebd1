/*
 * Turns a byte array into a COM stream for reading. The factory writes the bytes to an inner
 * stream, rewinds it and returns it wrapped; calls on the wrapper then act on that inner stream
 * and its single position. The wrapper holds one reference to the inner stream and gives it up in
 * its destructor, which Release runs when the count reaches zero.
 */
#include "vmodatastream.h"

#include <kxfastalloc.h>

namespace clpbrd {

VmoDataStream *VmoDataStream::fromBytes(const QByteArray &bytes)
{
    IStream *inner = nullptr;
    if (FAILED(_XCreateFastStreamSpecial(&inner)) || !inner)
        return nullptr;
    // The wrapper now owns the reference to inner, so the failure path below releases the wrapper
    // alone; releasing inner too would drop it twice.
    auto *stream = new VmoDataStream(inner);
    ULONG written = 0;
    const HRESULT hr = inner->Write(bytes.constData(), static_cast<ULONG>(bytes.size()), &written);
    // Writing 12 bytes leaves the position at 12, so without the seek back to 0 the first Read
    // would find nothing.
    LARGE_INTEGER start{};
    if (FAILED(hr) || written != static_cast<ULONG>(bytes.size()) ||
        FAILED(inner->Seek(start, STREAM_SEEK_SET, nullptr))) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

VmoDataStream::VmoDataStream(IStream *inner) : m_inner(inner) {}

VmoDataStream::~VmoDataStream()
{
    if (m_inner)
        m_inner->Release();
}

HRESULT VmoDataStream::QueryInterface(REFIID, void **ppvObject)
{
    if (ppvObject)
        *ppvObject = nullptr;
    return E_FAIL;
}

ULONG VmoDataStream::AddRef()
{
    return ++m_count;
}

ULONG VmoDataStream::Release()
{
    // Kept in a local because m_count is gone once the object deletes itself.
    const ULONG count = --m_count;
    if (count == 0)
        delete this;
    return count;
}

HRESULT VmoDataStream::Read(void *pv, ULONG cb, ULONG *pcbRead)
{
    return m_inner->Read(pv, cb, pcbRead);
}

HRESULT VmoDataStream::Write(const void *pv, ULONG cb, ULONG *pcbWritten)
{
    return m_inner->Write(pv, cb, pcbWritten);
}

HRESULT VmoDataStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNewPosition)
{
    return m_inner->Seek(dlibMove, dwOrigin, plibNewPosition);
}

HRESULT VmoDataStream::SetSize(ULARGE_INTEGER libNewSize)
{
    return m_inner->SetSize(libNewSize);
}

HRESULT VmoDataStream::CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                              ULARGE_INTEGER *pcbWritten)
{
    return m_inner->CopyTo(pstm, cb, pcbRead, pcbWritten);
}

HRESULT VmoDataStream::Commit(DWORD)
{
    return S_OK;
}

HRESULT VmoDataStream::Revert()
{
    return m_inner->Revert();
}

HRESULT VmoDataStream::LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType)
{
    return m_inner->LockRegion(libOffset, cb, dwLockType);
}

HRESULT VmoDataStream::UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType)
{
    return m_inner->UnlockRegion(libOffset, cb, dwLockType);
}

HRESULT VmoDataStream::Stat(STATSTG *pstatstg, DWORD grfStatFlag)
{
    return m_inner->Stat(pstatstg, grfStatFlag);
}

HRESULT VmoDataStream::Clone(IStream **ppstm)
{
    // The clone comes from the inner stream and is not wrapped.
    return m_inner->Clone(ppstm);
}

} // namespace clpbrd
