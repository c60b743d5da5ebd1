// COM basics, streams over global memory, media and the OLE clipboard.
#include "platformtesting.h"

#include <kplatform/control.h>
#include <qtwin.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <QFile>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

void onOtherThread(const std::function<void()> &fn)
{
    std::thread thread(fn);
    thread.join();
}

// A data object that owns (format, medium) pairs and hands out copies, counting
// its own destruction so that tests see it freed exactly once.
class TestDataObject : public IDataObject
{
public:
    explicit TestDataObject(std::atomic<int> &destroyed) : m_destroyed(destroyed) {}

    void add(CLIPFORMAT format, const STGMEDIUM &medium) { m_entries.push_back({format, medium}); }
    ULONG refs() const { return m_refs; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *ppv = static_cast<IDataObject *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0) {
            for (auto &entry : m_entries)
                ReleaseStgMedium(&entry.second);
            ++m_destroyed;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *request, STGMEDIUM *medium) override
    {
        for (auto &entry : m_entries) {
            if (entry.first != request->cfFormat || !(entry.second.tymed & request->tymed))
                continue;
            const STGMEDIUM &source = entry.second;
            std::memset(medium, 0, sizeof *medium);
            medium->tymed = source.tymed;
            switch (source.tymed) {
            case TYMED_ISTREAM:
            case TYMED_ISTORAGE:
                medium->pstm = source.pstm;
                source.pstm->AddRef();
                return S_OK;
            case TYMED_FILE: {
                const std::u16string name(source.lpszFileName);
                medium->lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * 2));
                std::memcpy(medium->lpszFileName, name.c_str(), (name.size() + 1) * 2);
                medium->pUnkForRelease = this; // keeps the file: the object owns it
                AddRef();
                return S_OK;
            }
            default:
                medium->hGlobal = OleDuplicateData(source.hGlobal, entry.first, 0);
                return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
            }
        }
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *, FORMATETC *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC **out) override
    {
        // Borrow the layer's enumerator through the clipboard object's: build one here.
        std::vector<FORMATETC> formats;
        for (auto &entry : m_entries)
            formats.push_back({entry.first, nullptr, DVASPECT_CONTENT, -1, entry.second.tymed});
        *out = new Enumerator(formats);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    class Enumerator : public IEnumFORMATETC
    {
    public:
        explicit Enumerator(std::vector<FORMATETC> formats) : m_formats(std::move(formats)) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **ppv) override
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
        ULONG STDMETHODCALLTYPE Release() override
        {
            const ULONG left = --m_refs;
            if (!left)
                delete this;
            return left;
        }
        HRESULT STDMETHODCALLTYPE Next(ULONG celt, FORMATETC *out, ULONG *fetched) override
        {
            ULONG n = 0;
            while (n < celt && m_position < m_formats.size())
                out[n++] = m_formats[m_position++];
            if (fetched)
                *fetched = n;
            return n == celt ? S_OK : S_FALSE;
        }
        HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC **) override { return E_NOTIMPL; }

    private:
        virtual ~Enumerator() = default;
        std::vector<FORMATETC> m_formats;
        size_t m_position = 0;
        ULONG m_refs = 1;
    };

    virtual ~TestDataObject() = default;

    std::atomic<int> &m_destroyed;
    std::atomic<ULONG> m_refs{1};
    std::vector<std::pair<CLIPFORMAT, STGMEDIUM>> m_entries;
};

std::vector<unsigned char> bytesOf(HGLOBAL block)
{
    std::vector<unsigned char> bytes(GlobalSize(block));
    const void *data = GlobalLock(block);
    if (data && !bytes.empty())
        std::memcpy(bytes.data(), data, bytes.size());
    GlobalUnlock(block);
    return bytes;
}

HGLOBAL blockOf(const std::string &text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size());
    std::memcpy(GlobalLock(block), text.data(), text.size());
    GlobalUnlock(block);
    return block;
}

std::string textOf(const std::vector<unsigned char> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> emfBits()
{
    // EMR_HEADER (88 bytes) and EMR_EOF (20 bytes).
    std::vector<unsigned char> bits(108, 0);
    auto put = [&](size_t at, DWORD value) { std::memcpy(bits.data() + at, &value, 4); };
    put(0, EMR_HEADER);
    put(4, 88);
    put(24, 0);
    put(40, ENHMETA_SIGNATURE);
    put(44, 0x10000);
    put(48, 108);
    put(52, 2);
    put(88, EMR_EOF);
    put(92, 20);
    put(104, 20);
    return bits;
}

std::vector<unsigned char> wmfBits()
{
    std::vector<unsigned char> bits(24, 0);
    const WORD header[] = {1, 9, 0x300};
    std::memcpy(bits.data(), header, sizeof header);
    const DWORD size = 12; // words
    std::memcpy(bits.data() + 6, &size, 4);
    const DWORD maxRecord = 3;
    std::memcpy(bits.data() + 12, &maxRecord, 4);
    const DWORD eofSize = 3;
    std::memcpy(bits.data() + 18, &eofSize, 4); // META_EOF record: size 3, function 0
    return bits;
}

class OleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kplatform::control::resetSession();
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
    }
    void TearDown() override
    {
        OleUninitialize();
        kplatform::control::resetSession();
    }
};

TEST(ComTest, InitialisationIsCountedPerThreadAndModelsDoNotMix)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    HRESULT other = E_FAIL;
    onOtherThread([&] { other = CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(ComTest, BstrKeepsItsLengthAndEmbeddedZeros)
{
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR value = SysAllocStringLen(text, 3);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(SysStringLen(value), 3u);
    EXPECT_EQ(SysStringByteLen(value), 6u);
    EXPECT_EQ(value[1], 0);
    EXPECT_EQ(value[3], 0);
    SysFreeString(value);
    BSTR plain = SysAllocString(u"hello");
    EXPECT_EQ(SysStringLen(plain), 5u);
    EXPECT_EQ(std::u16string(plain), u"hello");
    SysFreeString(plain);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(ComTest, VariantCopyDuplicatesStringsAndCountsInterfaces)
{
    VARIANT source, copy;
    VariantInit(&source);
    VariantInit(&copy);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"text");
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"text");
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(source.vt, VT_EMPTY);

    IStream *stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream;
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK); // also clears the string copy
    EXPECT_EQ(stream->AddRef(), 3u);
    stream->Release();
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&source), S_OK); // the last reference
    source.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(VariantClear(&source), DISP_E_BADVARTYPE);
}

TEST(StreamTest, ReadsWritesSeeksAndClonesShareTheBlock)
{
    IStream *stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("hello world", 11, &written), S_OK);
    EXPECT_EQ(written, 11u);
    LARGE_INTEGER move;
    move.QuadPart = 6;
    ULARGE_INTEGER position;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &position), S_OK);
    IStream *clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    char buffer[16] = {};
    ULONG read = 0;
    ASSERT_EQ(clone->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "world");
    ASSERT_EQ(clone->Write("!", 1, nullptr), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 12u);
    move.QuadPart = -1;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(clone, &block), S_OK);
    EXPECT_EQ(textOf(bytesOf(block)), "hello world!");
    ULARGE_INTEGER size;
    size.QuadPart = 5;
    ASSERT_EQ(stream->SetSize(size), S_OK);
    ASSERT_EQ(clone->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);

    // Delete-on-release: the block goes with the last of the stream and its clones.
    stream->Release();
    EXPECT_NE(GlobalFlags(block) & GMEM_INVALID_HANDLE, GMEM_INVALID_HANDLE);
    clone->Release();
    EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

TEST(StreamTest, AStreamOfWholePagesEndsWithAnEmptyRead)
{
    std::vector<unsigned char> data(2 * 4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, data.size());
    std::memcpy(block, data.data(), data.size());
    IStream *stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    std::vector<unsigned char> got;
    std::vector<ULONG> reads;
    unsigned char page[4096];
    for (;;) {
        ULONG read = 0;
        ASSERT_EQ(stream->Read(page, sizeof page, &read), S_OK);
        reads.push_back(read);
        got.insert(got.end(), page, page + read);
        if (read != sizeof page)
            break;
    }
    EXPECT_EQ(reads, (std::vector<ULONG>{4096, 4096, 0}));
    EXPECT_EQ(got, data);
    stream->Release();
    EXPECT_EQ(GlobalFree(block), nullptr); // not deleted on release: still ours
}

TEST(StreamTest, CopyToCopiesFromTheCurrentPosition)
{
    IStream *source = nullptr, *target = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &source), S_OK);
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
    std::vector<unsigned char> data(10000, 0x5A);
    source->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
    LARGE_INTEGER move;
    move.QuadPart = 5000;
    source->Seek(move, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER all, read, written;
    all.QuadPart = ~0ull;
    ASSERT_EQ(source->CopyTo(target, all, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5000u);
    EXPECT_EQ(written.QuadPart, 5000u);
    source->Release();
    target->Release();
}

TEST(MediumTest, ReleaseHonoursTheReleaseObjectAndFreesByTymed)
{
    std::atomic<int> destroyed{0};
    auto *owner = new TestDataObject(destroyed);
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = blockOf("kept");
    medium.pUnkForRelease = owner;
    HGLOBAL block = medium.hGlobal;
    ReleaseStgMedium(&medium); // releases the owner instead of the block
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(textOf(bytesOf(block)), "kept");
    medium = STGMEDIUM{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    ReleaseStgMedium(&medium);
    EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE));

    const std::vector<unsigned char> emf = emfBits();
    medium = STGMEDIUM{};
    medium.tymed = TYMED_ENHMF;
    medium.hEnhMetaFile = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
    HENHMETAFILE metafile = medium.hEnhMetaFile;
    ReleaseStgMedium(&medium);
    EXPECT_EQ(GetEnhMetaFileBits(metafile, 0, nullptr), 0u);
}

TEST(MediumTest, DuplicatedMetafilesKeepTheirBitsByteForByte)
{
    const std::vector<unsigned char> emf = emfBits();
    HENHMETAFILE original = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
    auto copy = static_cast<HENHMETAFILE>(OleDuplicateData(original, CF_ENHMETAFILE, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    DeleteEnhMetaFile(original);
    std::vector<unsigned char> back(GetEnhMetaFileBits(copy, 0, nullptr));
    ASSERT_EQ(GetEnhMetaFileBits(copy, static_cast<UINT>(back.size()), back.data()), emf.size());
    EXPECT_EQ(back, emf);
    DeleteEnhMetaFile(copy);

    const std::vector<unsigned char> wmf = wmfBits();
    METAFILEPICT picture{MM_ANISOTROPIC, 100, 200,
                         SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), wmf.data())};
    ASSERT_NE(picture.hMF, nullptr);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof picture);
    std::memcpy(GlobalLock(block), &picture, sizeof picture);
    GlobalUnlock(block);
    HGLOBAL duplicate = OleDuplicateData(block, CF_METAFILEPICT, 0);
    ASSERT_NE(duplicate, nullptr);
    METAFILEPICT copied;
    std::memcpy(&copied, GlobalLock(duplicate), sizeof copied);
    GlobalUnlock(duplicate);
    EXPECT_EQ(copied.xExt, 100);
    EXPECT_NE(copied.hMF, picture.hMF);
    std::vector<unsigned char> wmfBack(GetMetaFileBitsEx(copied.hMF, 0, nullptr));
    GetMetaFileBitsEx(copied.hMF, static_cast<UINT>(wmfBack.size()), wmfBack.data());
    EXPECT_EQ(wmfBack, wmf);
    STGMEDIUM medium{};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = block;
    ReleaseStgMedium(&medium);
    EXPECT_EQ(GetMetaFileBitsEx(picture.hMF, 0, nullptr), 0u); // freed with its picture
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = duplicate;
    ReleaseStgMedium(&medium);
}

TEST_F(OleTest, SetClipboardNeedsOle)
{
    HRESULT hr = S_OK;
    onOtherThread([&] { hr = OleSetClipboard(nullptr); });
    EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
}

TEST_F(OleTest, EveryTymedTravelsThroughTheOleClipboard)
{
    std::atomic<int> destroyed{0};
    auto *object = new TestDataObject(destroyed);
    const UINT streamFormat = RegisterClipboardFormatW(u"Test Stream");
    const UINT storageFormat = RegisterClipboardFormatW(u"Test Storage");
    const UINT fileFormat = RegisterClipboardFormatW(u"Test File");
    const UINT htmlFormat = RegisterClipboardFormatW(u"HTML Format");

    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = blockOf("<b>x</b>");
    object->add(static_cast<CLIPFORMAT>(htmlFormat), medium);

    IStream *stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write("stream bytes", 12, nullptr);
    medium = STGMEDIUM{};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    object->add(static_cast<CLIPFORMAT>(streamFormat), medium);

    ILockBytes *bytes = nullptr;
    CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
    IStorage *storage = nullptr;
    ASSERT_EQ(
        StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
        S_OK);
    bytes->Release();
    IStream *inner = nullptr;
    storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &inner);
    inner->Write("inside", 6, nullptr);
    inner->Release();
    storage->Commit(STGC_DEFAULT);
    medium = STGMEDIUM{};
    medium.tymed = TYMED_ISTORAGE;
    medium.pstg = storage;
    object->add(static_cast<CLIPFORMAT>(storageFormat), medium);

    testsupport::TemporaryRoot root;
    const QString path = root.path() + "/file.bin";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("file bytes");
    }
    const std::u16string widePath = path.toStdU16String();
    medium = STGMEDIUM{};
    medium.tymed = TYMED_FILE;
    medium.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc((widePath.size() + 1) * 2));
    std::memcpy(medium.lpszFileName, widePath.c_str(), (widePath.size() + 1) * 2);
    medium.pUnkForRelease = nullptr;
    object->add(static_cast<CLIPFORMAT>(fileFormat), medium);

    const HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    medium = STGMEDIUM{};
    medium.tymed = TYMED_GDI;
    medium.hBitmap = bitmap;
    object->add(CF_BITMAP, medium);

    const std::vector<unsigned char> emf = emfBits();
    medium = STGMEDIUM{};
    medium.tymed = TYMED_ENHMF;
    medium.hEnhMetaFile = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
    object->add(CF_ENHMETAFILE, medium);

    const std::vector<unsigned char> wmf = wmfBits();
    METAFILEPICT picture{MM_ANISOTROPIC, 10, 20,
                         SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), wmf.data())};
    medium = STGMEDIUM{};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = GlobalAlloc(GMEM_MOVEABLE, sizeof picture);
    std::memcpy(GlobalLock(medium.hMetaFilePict), &picture, sizeof picture);
    GlobalUnlock(medium.hMetaFilePict);
    object->add(CF_METAFILEPICT, medium);

    const DWORD before = GetClipboardSequenceNumber();
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    EXPECT_GT(GetClipboardSequenceNumber(), before);
    EXPECT_EQ(OleIsCurrentClipboard(object), S_OK);
    EXPECT_EQ(object->refs(), 2u); // ours and the clipboard's
    EXPECT_NE(GetClipboardOwner(), nullptr);

    // The data object of the clipboard offers the object's formats with their tymeds.
    IDataObject *clip = nullptr;
    ASSERT_EQ(OleGetClipboard(&clip), S_OK);
    IEnumFORMATETC *formats = nullptr;
    ASSERT_EQ(clip->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    std::vector<std::pair<UINT, DWORD>> listed;
    FORMATETC format;
    while (formats->Next(1, &format, nullptr) == S_OK)
        listed.emplace_back(format.cfFormat, format.tymed);
    formats->Release();
    const std::vector<std::pair<UINT, DWORD>> expected = {
        {htmlFormat, TYMED_HGLOBAL},    {streamFormat, TYMED_ISTREAM}, {storageFormat, TYMED_ISTORAGE},
        {fileFormat, TYMED_FILE},       {CF_BITMAP, TYMED_GDI},        {CF_ENHMETAFILE, TYMED_ENHMF},
        {CF_METAFILEPICT, TYMED_MFPICT}};
    EXPECT_EQ(listed, expected);

    FORMATETC request{static_cast<CLIPFORMAT>(streamFormat), nullptr, DVASPECT_CONTENT, -1, 127};
    STGMEDIUM got{};
    ASSERT_EQ(clip->GetData(&request, &got), S_OK);
    ASSERT_EQ(got.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    EXPECT_EQ(got.pstm, stream); // shared, not copied
    ReleaseStgMedium(&got);
    request.cfFormat = static_cast<CLIPFORMAT>(fileFormat);
    ASSERT_EQ(clip->GetData(&request, &got), S_OK);
    EXPECT_EQ(std::u16string(got.lpszFileName), widePath);
    ReleaseStgMedium(&got); // the object's release object keeps the file
    EXPECT_TRUE(QFile::exists(path));
    request.cfFormat = static_cast<CLIPFORMAT>(htmlFormat);
    request.tymed = TYMED_GDI;
    EXPECT_EQ(clip->QueryGetData(&request), DV_E_TYMED);
    request.cfFormat = CF_DIF;
    request.tymed = TYMED_HGLOBAL;
    EXPECT_EQ(clip->QueryGetData(&request), DV_E_FORMATETC);

    // GetClipboardData renders each format onto the clipboard in its clipboard form.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textOf(bytesOf(GetClipboardData(htmlFormat))), "<b>x</b>");
    EXPECT_EQ(textOf(bytesOf(GetClipboardData(streamFormat))), "stream bytes");
    EXPECT_EQ(textOf(bytesOf(GetClipboardData(fileFormat))), "file bytes");
    const std::vector<unsigned char> compound = bytesOf(GetClipboardData(storageFormat));
    ASSERT_GE(compound.size(), 8u);
    EXPECT_EQ(compound[0], 0xD0);
    BITMAP info{};
    EXPECT_EQ(GetObjectW(GetClipboardData(CF_BITMAP), sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 2);
    HANDLE emfOnClipboard = GetClipboardData(CF_ENHMETAFILE);
    std::vector<unsigned char> emfBack(
        GetEnhMetaFileBits(static_cast<HENHMETAFILE>(emfOnClipboard), 0, nullptr));
    GetEnhMetaFileBits(static_cast<HENHMETAFILE>(emfOnClipboard), static_cast<UINT>(emfBack.size()),
                       emfBack.data());
    EXPECT_EQ(emfBack, emf);
    METAFILEPICT pictureBack{};
    std::memcpy(&pictureBack, GlobalLock(GetClipboardData(CF_METAFILEPICT)), sizeof pictureBack);
    GlobalUnlock(GetClipboardData(CF_METAFILEPICT));
    EXPECT_EQ(pictureBack.yExt, 20);
    EXPECT_EQ(GetMetaFileBitsEx(pictureBack.hMF, 0, nullptr), wmf.size());
    CloseClipboard();

    clip->Release();
    object->Release();
    EXPECT_EQ(destroyed, 0); // the clipboard still holds it
    ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(OleTest, FlushedContentOutlivesTheObject)
{
    std::atomic<int> destroyed{0};
    auto *object = new TestDataObject(destroyed);
    const UINT streamFormat = RegisterClipboardFormatW(u"Test Stream");
    IStream *stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write("flushed", 7, nullptr);
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    object->add(static_cast<CLIPFORMAT>(streamFormat), medium);
    medium = STGMEDIUM{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = blockOf("text");
    object->add(CF_TEXT, medium);
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    object->Release();

    const DWORD sequence = GetClipboardSequenceNumber();
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence); // rendering is no change
    EXPECT_EQ(OleIsCurrentClipboard(object), S_FALSE);

    IDataObject *clip = nullptr;
    ASSERT_EQ(OleGetClipboard(&clip), S_OK);
    FORMATETC request{static_cast<CLIPFORMAT>(streamFormat), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    STGMEDIUM got{};
    ASSERT_EQ(clip->GetData(&request, &got), S_OK);
    ASSERT_EQ(got.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    char buffer[16] = {};
    ULONG read = 0;
    got.pstm->Read(buffer, sizeof buffer, &read);
    EXPECT_EQ(std::string(buffer, read), "flushed");
    ReleaseStgMedium(&got);
    request.cfFormat = CF_UNICODETEXT; // synthesised by the clipboard
    request.tymed = TYMED_HGLOBAL;
    ASSERT_EQ(clip->GetData(&request, &got), S_OK);
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(GlobalLock(got.hGlobal))), u"text");
    GlobalUnlock(got.hGlobal);
    ReleaseStgMedium(&got);
    clip->Release();

    OleUninitialize();
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textOf(bytesOf(GetClipboardData(streamFormat))), "flushed");
    CloseClipboard();
}

// Windows renders a stream medium for other readers as the bytes from the start
// up to the position its object left the stream at, not as the whole stream.
TEST_F(OleTest, AStreamIsRenderedUpToWhereItsObjectLeftIt)
{
    std::atomic<int> destroyed{0};
    auto *object = new TestDataObject(destroyed);
    const UINT midway = RegisterClipboardFormatW(u"Test Stream Midway");
    const UINT rewound = RegisterClipboardFormatW(u"Test Stream Rewound");
    const UINT atEnd = RegisterClipboardFormatW(u"Test Stream At End");
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13);
    struct Placed
    {
        UINT format;
        LONGLONG position;
    };
    const Placed placed[] = {{midway, 5000}, {rewound, 0}, {atEnd, 10000}};
    std::vector<IStream *> streams;
    for (const Placed &entry : placed) {
        IStream *stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
        LARGE_INTEGER move;
        move.QuadPart = entry.position;
        stream->Seek(move, STREAM_SEEK_SET, nullptr);
        STGMEDIUM medium{};
        medium.tymed = TYMED_ISTREAM;
        medium.pstm = stream;
        object->add(static_cast<CLIPFORMAT>(entry.format), medium);
        streams.push_back(stream);
    }
    ASSERT_EQ(OleSetClipboard(object), S_OK);

    // Rendered on request, while the object is on the clipboard.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textOf(bytesOf(GetClipboardData(midway))), data.substr(0, 5000));
    CloseClipboard();
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    streams[0]->Seek(zero, STREAM_SEEK_CUR, &position);
    EXPECT_EQ(position.QuadPart, 5000u); // left where it was

    // Rendered by the flush.
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    object->Release();
    EXPECT_EQ(destroyed, 1);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textOf(bytesOf(GetClipboardData(rewound))), std::string());
    EXPECT_EQ(textOf(bytesOf(GetClipboardData(atEnd))), data);
    CloseClipboard();
}

TEST_F(OleTest, ClipboardSetWithoutOleIsHandedOutByKind)
{
    HWND window = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"OleTestWindow";
        RegisterClassExW(&windowClass);
        window =
            CreateWindowExW(0, u"OleTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, blockOf(std::string("plain", 6)));
    SetClipboardData(CF_BITMAP, CreateBitmap(3, 1, 1, 32, nullptr));
    CloseClipboard();

    IDataObject *clip = nullptr;
    ASSERT_EQ(OleGetClipboard(&clip), S_OK);
    IEnumFORMATETC *formats = nullptr;
    ASSERT_EQ(clip->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    std::vector<std::pair<UINT, DWORD>> listed;
    FORMATETC format;
    while (formats->Next(1, &format, nullptr) == S_OK)
        listed.emplace_back(format.cfFormat, format.tymed);
    formats->Release();
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], std::make_pair(UINT(CF_TEXT), DWORD(TYMED_HGLOBAL)));
    EXPECT_EQ(listed[1], std::make_pair(UINT(CF_BITMAP), DWORD(TYMED_GDI)));

    FORMATETC request{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, 127};
    STGMEDIUM got{};
    ASSERT_EQ(clip->GetData(&request, &got), S_OK);
    EXPECT_EQ(got.tymed, static_cast<DWORD>(TYMED_GDI));
    BITMAP info{};
    GetObjectW(got.hBitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 3);
    ReleaseStgMedium(&got); // a copy: the clipboard keeps its own
    request.cfFormat = CF_TEXT;
    request.tymed = TYMED_ISTREAM;
    ASSERT_EQ(clip->GetData(&request, &got), S_OK);
    EXPECT_EQ(got.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    ReleaseStgMedium(&got);

    // Someone else holds the clipboard open: the object cannot read it.
    ASSERT_TRUE(OpenClipboard(window));
    HRESULT hr = S_OK;
    onOtherThread([&] {
        STGMEDIUM other{};
        FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        hr = clip->GetData(&text, &other);
    });
    CloseClipboard();
    EXPECT_EQ(hr, CLIPBRD_E_CANT_OPEN);
    clip->Release();
    DestroyWindow(window);
}

} // namespace

namespace {

TEST(QtWinTest, ABitmapWithAlphaComesBackWithoutIt)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    image.setPixel(1, 0, qRgba(0, 0, 255, 0));
    HBITMAP alpha = QtWin::toHBITMAP(QPixmap::fromImage(image), QtWin::HBitmapAlpha);
    ASSERT_NE(alpha, nullptr);
    unsigned char bits[8] = {};
    ASSERT_EQ(GetBitmapBits(alpha, sizeof bits, bits), 8);
    EXPECT_EQ(bits[2], 255); // red
    EXPECT_EQ(bits[3], 128); // alpha kept
    EXPECT_EQ(bits[7], 0);

    const QImage opaque = QtWin::imageFromHBITMAP(alpha, QtWin::HBitmapNoAlpha);
    EXPECT_FALSE(opaque.hasAlphaChannel());
    EXPECT_EQ(qAlpha(opaque.pixel(1, 0)), 255);
    EXPECT_EQ(qAlpha(opaque.pixel(0, 0)), 255);
    HBITMAP without = QtWin::toHBITMAP(QPixmap::fromImage(image), QtWin::HBitmapNoAlpha);
    ASSERT_EQ(GetBitmapBits(without, sizeof bits, bits), 8);
    EXPECT_EQ(bits[3], 0xFF);
    EXPECT_EQ(bits[7], 0xFF);
    const QImage straight = QtWin::imageFromHBITMAP(alpha, QtWin::HBitmapAlpha);
    EXPECT_EQ(qAlpha(straight.pixel(0, 0)), 128);
    EXPECT_TRUE(QtWin::fromHBITMAP(nullptr).isNull());
    DeleteObject(alpha);
    DeleteObject(without);
}

} // namespace
