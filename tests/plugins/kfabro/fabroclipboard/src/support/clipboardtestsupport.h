// Media for the codec, descriptor and classification tests: a stream that
// counts and can fail its reads, and the bits of small metafiles.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <QByteArray>

namespace testsupport {

// Forwards to a stream over global memory holding `bytes`; counts the Read
// calls and fails every one from the `failFrom`-th on (0: never). Lives on
// the stack: Release only counts.
class CountingStream : public IStream
{
public:
    explicit CountingStream(const QByteArray &bytes, int failFrom = 0);
    virtual ~CountingStream();

    int reads() const { return m_reads; }
    int seeks() const { return m_seeks; }
    ULONG refs() const { return m_refs; }
    // The inner stream's position.
    ULONGLONG position() const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE Read(void *pv, ULONG cb, ULONG *pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void *pv, ULONG cb, ULONG *pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER *plibNewPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD grfStatFlag) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream **) override { return E_NOTIMPL; }

private:
    IStream *m_inner = nullptr;
    int m_failFrom;
    int m_reads = 0;
    int m_seeks = 0;
    ULONG m_refs = 1;
};

// A Windows metafile of a header and a META_EOF record; and an enhanced
// metafile of EMR_HEADER and EMR_EOF. `salt` changes bytes that do not matter
// to the format, so that two metafiles differ.
QByteArray windowsMetafileBits(quint8 salt = 0);
QByteArray enhancedMetafileBits(quint8 salt = 0);

// One descriptor record: tag, the size its header claims (the payload's by
// default), payload.
QByteArray ddrRecord(quint16 tag, const QByteArray &payload, int claimedSize = -1);
// The payload of a kind record (tag 0xC000).
QByteArray kindPayload(quint16 kind);
// The copied cell range (tag 0xD000) as the spreadsheet writes it.
QByteArray cellRangePayload(qint32 firstRow, qint32 lastRow, quint16 firstColumn, quint16 lastColumn);

// Bytes 0, 1, 2 ... (mod 251), NULs among them.
QByteArray patternedBytes(int size);

} // namespace testsupport
