// Streams, structured storage, data transfer and the OLE clipboard of the
// Windows API.
//
// - CreateStreamOnHGlobal: an IStream over a global memory block; clones share
//   the block and its size, each has its own seek position; with delete-on-release
//   the block is freed when the last of them goes.
// - Structured storage: IStorage over compound files (on disk or over an
//   ILockBytes). The whole file is read when it is opened and written back on
//   Commit (and, in direct mode, when the root storage is released); the format is
//   written and read by libgsf. Transacted mode (STGM_TRANSACTED) is honoured by
//   the root storage: Revert goes back to the last commit and a release without a
//   commit leaves the file as it was. Sub-storages always write through to their
//   root. Share modes are checked against the mode, not between openers.
// - The OLE clipboard: OleSetClipboard offers every format of the object by
//   delayed rendering from a hidden window of the calling thread; OleGetClipboard
//   gives a data object over the current clipboard, whoever set it.
#pragma once

#include <kplatform/wincom.h>
#include <kplatform/wingdi.h>

typedef WORD CLIPFORMAT;
typedef LPWSTR *SNB;
typedef OLECHAR **LPOLESTR_LIST;

typedef struct tagDVTARGETDEVICE
{
    DWORD tdSize;
    WORD tdDriverNameOffset;
    WORD tdDeviceNameOffset;
    WORD tdPortNameOffset;
    WORD tdExtDevmodeOffset;
    BYTE tdData[1];
} DVTARGETDEVICE;

typedef enum tagTYMED
{
    TYMED_HGLOBAL = 1,
    TYMED_FILE = 2,
    TYMED_ISTREAM = 4,
    TYMED_ISTORAGE = 8,
    TYMED_GDI = 16,
    TYMED_MFPICT = 32,
    TYMED_ENHMF = 64,
    TYMED_NULL = 0
} TYMED;

typedef enum tagDVASPECT
{
    DVASPECT_CONTENT = 1,
    DVASPECT_THUMBNAIL = 2,
    DVASPECT_ICON = 4,
    DVASPECT_DOCPRINT = 8
} DVASPECT;

typedef enum tagDATADIR
{
    DATADIR_GET = 1,
    DATADIR_SET = 2
} DATADIR;

typedef struct tagFORMATETC
{
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE *ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
} FORMATETC, *LPFORMATETC;

class IStream;
class IStorage;

typedef struct tagSTGMEDIUM
{
    DWORD tymed;
    union {
        HBITMAP hBitmap;
        HMETAFILEPICT hMetaFilePict;
        HENHMETAFILE hEnhMetaFile;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream *pstm;
        IStorage *pstg;
    };
    IUnknown *pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;
typedef STGMEDIUM uSTGMEDIUM;

// Stream and storage access modes (grfMode).
#define STGM_DIRECT 0x00000000L
#define STGM_TRANSACTED 0x00010000L
#define STGM_SIMPLE 0x08000000L
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_PRIORITY 0x00040000L
#define STGM_DELETEONRELEASE 0x04000000L
#define STGM_NOSCRATCH 0x00100000L
#define STGM_CREATE 0x00001000L
#define STGM_CONVERT 0x00020000L
#define STGM_FAILIFTHERE 0x00000000L
#define STGM_NOSNAPSHOT 0x00200000L
#define STGM_DIRECT_SWMR 0x00400000L

typedef enum tagSTGC
{
    STGC_DEFAULT = 0,
    STGC_OVERWRITE = 1,
    STGC_ONLYIFCURRENT = 2,
    STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
    STGC_CONSOLIDATE = 8
} STGC;

typedef enum tagSTGTY
{
    STGTY_STORAGE = 1,
    STGTY_STREAM = 2,
    STGTY_LOCKBYTES = 3,
    STGTY_PROPERTY = 4
} STGTY;

typedef enum tagSTREAM_SEEK
{
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2
} STREAM_SEEK;

typedef enum tagSTATFLAG
{
    STATFLAG_DEFAULT = 0,
    STATFLAG_NONAME = 1,
    STATFLAG_NOOPEN = 2
} STATFLAG;

typedef enum tagLOCKTYPE
{
    LOCK_WRITE = 1,
    LOCK_EXCLUSIVE = 2,
    LOCK_ONLYONCE = 4
} LOCKTYPE;

typedef struct tagSTATSTG
{
    LPOLESTR pwcsName; // CoTaskMemAlloc'd; the receiver frees it
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

class ISequentialStream : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE Read(void *pv, ULONG cb, ULONG *pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void *pv, ULONG cb, ULONG *pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream
{
public:
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                           ULARGE_INTEGER *plibNewPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                                             ULARGE_INTEGER *pcbWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                 DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                   DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IStream **ppstm) = 0;

protected:
    ~IStream() = default;
};
typedef IStream *LPSTREAM;

class IEnumSTATSTG : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, STATSTG *rgelt, ULONG *pceltFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG **ppenum) = 0;

protected:
    ~IEnumSTATSTG() = default;
};

class IStorage : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR *pwcsName, DWORD grfMode, DWORD reserved1,
                                                   DWORD reserved2, IStream **ppstm) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR *pwcsName, void *reserved1, DWORD grfMode,
                                                 DWORD reserved2, IStream **ppstm) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR *pwcsName, DWORD grfMode, DWORD reserved1,
                                                    DWORD reserved2, IStorage **ppstg) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR *pwcsName, IStorage *pstgPriority,
                                                  DWORD grfMode, SNB snbExclude, DWORD reserved,
                                                  IStorage **ppstg) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(DWORD ciidExclude, const IID *rgiidExclude, SNB snbExclude,
                                             IStorage *pstgDest) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR *pwcsName, IStorage *pstgDest,
                                                    const OLECHAR *pwcsNewName, DWORD grfFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void *reserved2, DWORD reserved3,
                                                   IEnumSTATSTG **ppenum) = 0;
    virtual HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR *pwcsName) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR *pwcsOldName,
                                                    const OLECHAR *pwcsNewName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR *pwcsName, const FILETIME *pctime,
                                                      const FILETIME *patime, const FILETIME *pmtime) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD grfStatFlag) = 0;

protected:
    ~IStorage() = default;
};
typedef IStorage *LPSTORAGE;

class ILockBytes : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER ulOffset, void *pv, ULONG cb, ULONG *pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER ulOffset, const void *pv, ULONG cb,
                                              ULONG *pcbWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER cb) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                 DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                   DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD grfStatFlag) = 0;

protected:
    ~ILockBytes() = default;
};

class IEnumFORMATETC : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, FORMATETC *rgelt, ULONG *pceltFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC **ppenum) = 0;

protected:
    ~IEnumFORMATETC() = default;
};
typedef IEnumFORMATETC *LPENUMFORMATETC;

class IAdviseSink;
class IEnumSTATDATA;

class IDataObject : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *pformatetc, STGMEDIUM *pmedium) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *pformatetc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *pformatectIn,
                                                            FORMATETC *pformatetcOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetData(FORMATETC *pformatetc, STGMEDIUM *pmedium, BOOL fRelease) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC **ppenumFormatEtc) = 0;
    virtual HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *pformatetc, DWORD advf, IAdviseSink *pAdvSink,
                                              DWORD *pdwConnection) = 0;
    virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD dwConnection) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **ppenumAdvise) = 0;

protected:
    ~IDataObject() = default;
};
typedef IDataObject *LPDATAOBJECT;

KPLATFORM_EXTERN_C
{

    KPLATFORM_API extern const IID IID_ISequentialStream;
    KPLATFORM_API extern const IID IID_IStream;
    KPLATFORM_API extern const IID IID_IStorage;
    KPLATFORM_API extern const IID IID_IEnumSTATSTG;
    KPLATFORM_API extern const IID IID_ILockBytes;
    KPLATFORM_API extern const IID IID_IDataObject;
    KPLATFORM_API extern const IID IID_IEnumFORMATETC;

    // OLE on top of COM (apartment model), counted per thread like CoInitialize.
    // The last OleUninitialize of a thread whose data object is on the clipboard
    // flushes it first, so that the content outlives the thread's OLE.
    KPLATFORM_API HRESULT WINAPI OleInitialize(LPVOID pvReserved);
    KPLATFORM_API void WINAPI OleUninitialize(void);

    // Frees the medium by its TYMED (a TYMED_FILE medium's file is deleted) unless
    // pUnkForRelease is set, in which case that is released instead; streams and
    // storages are released in both cases, and the file name is always freed.
    KPLATFORM_API void WINAPI ReleaseStgMedium(LPSTGMEDIUM pmedium);
    // A copy of clipboard-style data of the format: a bitmap, palette, enhanced
    // metafile or METAFILEPICT (with its metafile) by the format's kind, else a
    // global memory block (GMEM_MOVEABLE | GMEM_DDESHARE when uiFlags is 0).
    KPLATFORM_API HANDLE WINAPI OleDuplicateData(HANDLE hSrc, CLIPFORMAT cfFormat, UINT uiFlags);

    KPLATFORM_API HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease,
                                                       LPSTREAM * ppstm);
    KPLATFORM_API HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL * phglobal);
    KPLATFORM_API HRESULT WINAPI CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease,
                                                           ILockBytes * *pplkbyt);
    KPLATFORM_API HRESULT WINAPI GetHGlobalFromILockBytes(ILockBytes * plkbyt, HGLOBAL * phglobal);

    KPLATFORM_API HRESULT WINAPI StgCreateDocfile(const WCHAR *pwcsName, DWORD grfMode, DWORD reserved,
                                                  IStorage **ppstgOpen);
    KPLATFORM_API HRESULT WINAPI StgOpenStorage(const WCHAR *pwcsName, IStorage *pstgPriority, DWORD grfMode,
                                                SNB snbExclude, DWORD reserved, IStorage **ppstgOpen);
    KPLATFORM_API HRESULT WINAPI StgIsStorageFile(const WCHAR *pwcsName);
    KPLATFORM_API HRESULT WINAPI StgCreateDocfileOnILockBytes(ILockBytes * plkbyt, DWORD grfMode,
                                                              DWORD reserved, IStorage * *ppstgOpen);
    KPLATFORM_API HRESULT WINAPI StgOpenStorageOnILockBytes(ILockBytes * plkbyt, IStorage * pstgPriority,
                                                            DWORD grfMode, SNB snbExclude, DWORD reserved,
                                                            IStorage * *ppstgOpen);
    KPLATFORM_API HRESULT WINAPI StgIsStorageILockBytes(ILockBytes * plkbyt);
    KPLATFORM_API HRESULT WINAPI ReadClassStg(IStorage * pStg, CLSID * pclsid);
    KPLATFORM_API HRESULT WINAPI WriteClassStg(IStorage * pStg, REFCLSID rclsid);

    // The OLE clipboard. OleSetClipboard needs OleInitialize on the calling thread
    // (CO_E_NOTINITIALIZED otherwise) and a null object empties the clipboard.
    KPLATFORM_API HRESULT WINAPI OleSetClipboard(LPDATAOBJECT pDataObj);
    KPLATFORM_API HRESULT WINAPI OleGetClipboard(LPDATAOBJECT * ppDataObj);
    KPLATFORM_API HRESULT WINAPI OleFlushClipboard(void);
    KPLATFORM_API HRESULT WINAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj);

} // extern "C"
