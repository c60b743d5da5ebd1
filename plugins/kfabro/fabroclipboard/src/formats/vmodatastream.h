// A COM stream over the core library's fast memory stream, through which the
// clipboard reads the records of "Varnex Data Descriptor" (ddrstreamtool.h).
//
// Every operation but QueryInterface and Commit goes unchanged to the inner
// stream. QueryInterface answers E_FAIL for every interface: the wrapper is
// only used through the pointer its creator holds, never handed to COM.
// Commit answers S_OK (memory has nothing to commit).
//
// Thread-safety: none. The reference count is not interlocked; one reading
// runs on one thread and shares nothing.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <QByteArray>

namespace clpbrd {

class VmoDataStream final : public IStream
{
public:
    // A wrapper over a new fast memory stream holding `bytes`, positioned at
    // 0, with one reference for the caller; null when no stream can be had.
    static VmoDataStream *fromBytes(const QByteArray &bytes);

    // Takes over the caller's reference to `inner` (released with the wrapper).
    // The count starts at 1.
    explicit VmoDataStream(IStream *inner);

    VmoDataStream(const VmoDataStream &) = delete;
    VmoDataStream &operator=(const VmoDataStream &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Read(void *pv, ULONG cb, ULONG *pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void *pv, ULONG cb, ULONG *pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER *plibNewPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                                     ULARGE_INTEGER *pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                         DWORD dwLockType) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                           DWORD dwLockType) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD grfStatFlag) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream **ppstm) override;

private:
    ~VmoDataStream();

    ULONG m_count = 1;
    IStream *m_inner;
};

} // namespace clpbrd
