// Streams and byte arrays over global memory (CreateStreamOnHGlobal,
// CreateILockBytesOnHGlobal). A stream and its clones share one block and one
// size; each has its own position. The size is the stream's, the block may be
// larger (GlobalSize is not the stream size once the stream was shrunk).
#include "com.h"
#include "globalmemory.h"
#include "oledata.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

using namespace kplatform;

namespace {

// The block shared by a stream and its clones.
struct SharedBlock
{
    std::mutex mutex;
    HGLOBAL handle = nullptr;
    bool deleteOnRelease = false;
    ULONGLONG size = 0;

    ~SharedBlock()
    {
        if (deleteOnRelease && handle)
            GlobalFree(handle);
    }

    // Expects the lock.
    HRESULT resize(ULONGLONG newSize)
    {
        if (newSize > 0x7FFFFFFFull)
            return STG_E_MEDIUMFULL;
        if (newSize == size)
            return S_OK;
        if (newSize > GlobalSize(handle)) {
            HGLOBAL grown = GlobalReAlloc(handle, static_cast<SIZE_T>(newSize), GMEM_MOVEABLE);
            if (!grown)
                return E_OUTOFMEMORY;
            handle = grown;
        }
        if (newSize > size) {
            auto *data = static_cast<unsigned char *>(GlobalLock(handle));
            if (!data)
                return E_OUTOFMEMORY;
            std::memset(data + size, 0, static_cast<size_t>(newSize - size));
            GlobalUnlock(handle);
        }
        size = newSize;
        return S_OK;
    }

    HRESULT readAt(ULONGLONG offset, void *pv, ULONG cb, ULONG *pcbRead)
    {
        ULONG count = 0;
        if (offset < size) {
            count = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - offset));
            auto *data = static_cast<unsigned char *>(GlobalLock(handle));
            if (!data) {
                if (pcbRead)
                    *pcbRead = 0;
                return STG_E_READFAULT;
            }
            std::memcpy(pv, data + offset, count);
            GlobalUnlock(handle);
        }
        if (pcbRead)
            *pcbRead = count;
        return S_OK;
    }

    HRESULT writeAt(ULONGLONG offset, const void *pv, ULONG cb, ULONG *pcbWritten)
    {
        if (pcbWritten)
            *pcbWritten = 0;
        if (cb == 0)
            return S_OK;
        if (offset + cb > size) {
            const HRESULT grown = resize(offset + cb);
            if (FAILED(grown))
                return grown;
        }
        auto *data = static_cast<unsigned char *>(GlobalLock(handle));
        if (!data)
            return STG_E_WRITEFAULT;
        std::memcpy(data + offset, pv, cb);
        GlobalUnlock(handle);
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
};

std::shared_ptr<SharedBlock> shareBlock(HGLOBAL hGlobal, BOOL fDeleteOnRelease, HRESULT &hr)
{
    hr = S_OK;
    auto block = std::make_shared<SharedBlock>();
    if (!hGlobal) {
        hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
        if (!hGlobal) {
            hr = E_OUTOFMEMORY;
            return nullptr;
        }
        block->size = 0;
    } else {
        if (!isGlobalHandle(hGlobal)) {
            hr = E_INVALIDARG;
            return nullptr;
        }
        block->size = GlobalSize(hGlobal);
    }
    block->handle = hGlobal;
    block->deleteOnRelease = fDeleteOnRelease != FALSE;
    return block;
}

class HGlobalStream : public StreamObject
{
public:
    explicit HGlobalStream(std::shared_ptr<SharedBlock> block) : m_block(std::move(block)) {}

    HGLOBAL handle() const
    {
        std::lock_guard<std::mutex> lock(m_block->mutex);
        return m_block->handle;
    }

    HRESULT STDMETHODCALLTYPE Read(void *pv, ULONG cb, ULONG *pcbRead) override
    {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_block->mutex);
        ULONG read = 0;
        const HRESULT hr = m_block->readAt(m_position, pv, cb, &read);
        m_position += read;
        if (pcbRead)
            *pcbRead = read;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Write(const void *pv, ULONG cb, ULONG *pcbWritten) override
    {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_block->mutex);
        ULONG written = 0;
        const HRESULT hr = m_block->writeAt(m_position, pv, cb, &written);
        m_position += written;
        if (pcbWritten)
            *pcbWritten = written;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER *plibNewPosition) override
    {
        std::lock_guard<std::mutex> lock(m_block->mutex);
        LONGLONG base = 0;
        switch (dwOrigin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(m_block->size);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG target = base + dlibMove.QuadPart;
        if (target < 0 || (dlibMove.QuadPart < 0 && target > base))
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<ULONGLONG>(target);
        if (plibNewPosition)
            plibNewPosition->QuadPart = m_position;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override
    {
        std::lock_guard<std::mutex> lock(m_block->mutex);
        return m_block->resize(libNewSize.QuadPart);
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD) override
    {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_block->mutex);
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = m_block->size;
        pstatstg->grfMode = STGM_READWRITE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream **ppstm) override
    {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        auto *clone = new HGlobalStream(m_block);
        std::lock_guard<std::mutex> lock(m_block->mutex);
        clone->m_position = m_position;
        *ppstm = clone;
        return S_OK;
    }

    // Reads and writes in pieces until `cb` bytes are copied or the source ends.
    static HRESULT copyStream(IStream *source, IStream *target, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                              ULARGE_INTEGER *pcbWritten)
    {
        if (!target)
            return STG_E_INVALIDPOINTER;
        ULONGLONG remaining = cb.QuadPart, totalRead = 0, totalWritten = 0;
        HRESULT hr = S_OK;
        std::vector<unsigned char> buffer(65536);
        while (remaining > 0) {
            const ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(remaining, buffer.size()));
            ULONG read = 0;
            hr = source->Read(buffer.data(), chunk, &read);
            if (FAILED(hr) || read == 0)
                break;
            totalRead += read;
            ULONG written = 0;
            hr = target->Write(buffer.data(), read, &written);
            totalWritten += written;
            if (FAILED(hr))
                break;
            if (written < read) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
            remaining -= read;
        }
        if (pcbRead)
            pcbRead->QuadPart = totalRead;
        if (pcbWritten)
            pcbWritten->QuadPart = totalWritten;
        return FAILED(hr) ? hr : S_OK;
    }

private:
    std::shared_ptr<SharedBlock> m_block;
    ULONGLONG m_position = 0;
};

class HGlobalLockBytes : public ComObject<ILockBytes>
{
public:
    explicit HGlobalLockBytes(std::shared_ptr<SharedBlock> block) : m_block(std::move(block)) {}

    HGLOBAL handle() const
    {
        std::lock_guard<std::mutex> lock(m_block->mutex);
        return m_block->handle;
    }

    HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER ulOffset, void *pv, ULONG cb, ULONG *pcbRead) override
    {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_block->mutex);
        return m_block->readAt(ulOffset.QuadPart, pv, cb, pcbRead);
    }
    HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER ulOffset, const void *pv, ULONG cb,
                                      ULONG *pcbWritten) override
    {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_block->mutex);
        return m_block->writeAt(ulOffset.QuadPart, pv, cb, pcbWritten);
    }
    HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER cb) override
    {
        std::lock_guard<std::mutex> lock(m_block->mutex);
        return m_block->resize(cb.QuadPart);
    }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD) override
    {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_block->mutex);
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_LOCKBYTES;
        pstatstg->cbSize.QuadPart = m_block->size;
        return S_OK;
    }

private:
    bool matches(REFIID riid) const override { return riid == IID_ILockBytes; }

    std::shared_ptr<SharedBlock> m_block;
};

} // namespace

namespace kplatform {

HRESULT copyStreamBytes(IStream *source, IStream *target, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                        ULARGE_INTEGER *pcbWritten)
{
    return HGlobalStream::copyStream(source, target, cb, pcbRead, pcbWritten);
}

} // namespace kplatform

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM *ppstm)
{
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    HRESULT hr = S_OK;
    auto block = shareBlock(hGlobal, fDeleteOnRelease, hr);
    if (!block)
        return hr;
    *ppstm = new HGlobalStream(std::move(block));
    return S_OK;
}

HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL *phglobal)
{
    if (!phglobal)
        return E_INVALIDARG;
    *phglobal = nullptr;
    auto *stream = dynamic_cast<HGlobalStream *>(pstm);
    if (!stream)
        return E_INVALIDARG;
    *phglobal = stream->handle();
    return S_OK;
}

HRESULT WINAPI CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes **pplkbyt)
{
    if (!pplkbyt)
        return E_INVALIDARG;
    *pplkbyt = nullptr;
    HRESULT hr = S_OK;
    auto block = shareBlock(hGlobal, fDeleteOnRelease, hr);
    if (!block)
        return hr;
    *pplkbyt = new HGlobalLockBytes(std::move(block));
    return S_OK;
}

HRESULT WINAPI GetHGlobalFromILockBytes(ILockBytes *plkbyt, HGLOBAL *phglobal)
{
    if (!phglobal)
        return E_INVALIDARG;
    *phglobal = nullptr;
    auto *bytes = dynamic_cast<HGlobalLockBytes *>(plkbyt);
    if (!bytes)
        return E_INVALIDARG;
    *phglobal = bytes->handle();
    return S_OK;
}
