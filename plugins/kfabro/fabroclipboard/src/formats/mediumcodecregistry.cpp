// The registry and the seven codecs live in one unit: the registrations are
// static objects, and a static library links an object file only when it is
// referenced, so keeping them beside the lookup functions links them wherever
// a codec is looked up.
#include "mediumcodecregistry.h"

#include "itemfolders.h"

#include <qtwin.h>

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <QUuid>

#include <cstring>
#include <map>

namespace clpbrd {

namespace {

// The most a QByteArray holds, with room for its header.
const qint64 kMaxMediumBytes = 0x7FFFF000;
// The most a stored bitmap may decode to (an 8K screen at 32 bits takes
// 127 MiB): a PNG claims its size in a few bytes of its header.
const qint64 kMaxBitmapBytes = qint64(128) << 20;
const ULONG kStreamPage = 4096;
// The 32-bit METAFILEPICT: mapping mode, x and y extent, a 4-byte handle
// that is written as zeros.
const int kMetaFilePictRecordSize = 16;
const int kStorageModeSize = 4;

std::map<int, MediumSerialiser> &serialisers()
{
    static std::map<int, MediumSerialiser> table;
    return table;
}

std::map<int, MediumDeserialiser> &deserialisers()
{
    static std::map<int, MediumDeserialiser> table;
    return table;
}

// ---- TYMED_HGLOBAL ----

bool serialiseHGlobal(IDataObject *, const STGMEDIUM &medium, QByteArray &bytes)
{
    if (!medium.hGlobal)
        return false;
    const SIZE_T size = GlobalSize(medium.hGlobal);
    // A block of no bytes (Windows keeps it discarded, so it does not lock) is
    // empty content; a handle that is no block at all is a failure.
    if (size == 0)
        return GlobalFlags(medium.hGlobal) != GMEM_INVALID_HANDLE;
    if (size > static_cast<SIZE_T>(kMaxMediumBytes))
        return false;
    const void *data = GlobalLock(medium.hGlobal);
    if (!data)
        return false;
    bytes = QByteArray(static_cast<const char *>(data), static_cast<int>(size));
    GlobalUnlock(medium.hGlobal);
    return true;
}

bool deserialiseHGlobal(const QByteArray &bytes, STGMEDIUM &medium)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<SIZE_T>(bytes.size()));
    if (!block)
        return false;
    if (!bytes.isEmpty()) {
        void *data = GlobalLock(block);
        if (!data) {
            GlobalFree(block);
            return false;
        }
        std::memcpy(data, bytes.constData(), static_cast<size_t>(bytes.size()));
        GlobalUnlock(block);
    }
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    medium.pUnkForRelease = nullptr;
    return true;
}

// ---- TYMED_FILE ----

bool serialiseFile(IDataObject *, const STGMEDIUM &medium, QByteArray &bytes)
{
    if (!medium.lpszFileName)
        return false;
    QFile file(QString::fromUtf16(medium.lpszFileName));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMediumBytes)
        return false;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    bytes = content;
    return true;
}

bool deserialiseFile(const QByteArray &bytes, STGMEDIUM &medium)
{
    const QString path = clipboardTempFilePath(QUuid::createUuid().toString());
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    const std::u16string name = path.toStdU16String();
    const size_t nameBytes = (name.size() + 1) * sizeof(char16_t);
    auto *fileName = written ? static_cast<LPOLESTR>(CoTaskMemAlloc(nameBytes)) : nullptr;
    if (!fileName) {
        QFile::remove(path);
        return false;
    }
    std::memcpy(fileName, name.c_str(), nameBytes);
    medium.tymed = TYMED_FILE;
    // With no release object, releasing the medium deletes the file.
    medium.lpszFileName = fileName;
    medium.pUnkForRelease = nullptr;
    return true;
}

// ---- TYMED_ISTREAM ----

bool serialiseStream(IDataObject *, const STGMEDIUM &medium, QByteArray &bytes)
{
    if (!medium.pstm)
        return false;
    // The whole stream, wherever its owner left its position.
    LARGE_INTEGER start{};
    if (FAILED(medium.pstm->Seek(start, STREAM_SEEK_SET, nullptr)))
        return false;
    QByteArray content;
    char page[kStreamPage];
    for (;;) {
        ULONG read = 0;
        if (FAILED(medium.pstm->Read(page, kStreamPage, &read)))
            return false;
        read = qMin(read, kStreamPage);
        if (content.size() + qint64(read) > kMaxMediumBytes)
            return false;
        content.append(page, static_cast<int>(read));
        if (read != kStreamPage)
            break;
    }
    bytes = content;
    return true;
}

bool deserialiseStream(const QByteArray &bytes, STGMEDIUM &medium)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(bytes.size()));
    if (!block)
        return false;
    IStream *stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
        GlobalFree(block);
        return false;
    }
    // Not rewound: an OLE stream medium's data runs from 0 to its position.
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.constData(), static_cast<ULONG>(bytes.size()), &written)) ||
        written != static_cast<ULONG>(bytes.size())) {
        stream->Release();
        return false;
    }
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    medium.pUnkForRelease = nullptr;
    return true;
}

// ---- TYMED_ISTORAGE ----

// Whether the storage's name is a compound file of its own. The name comes
// from another program's object, so only an absolute path to a real compound
// file is copied as it is; anything else goes through the storage's interface.
bool isStorageFile(const QString &name)
{
    if (name.isEmpty() || !QFileInfo(name).isAbsolute() || !QFileInfo(name).isFile())
        return false;
    return StgIsStorageFile(reinterpret_cast<const WCHAR *>(name.utf16())) == S_OK;
}

// A compound file at `destination` holding a copy of the storage.
bool copyStorage(IStorage *source, const STATSTG &stat, const QString &destination)
{
    IStorage *copy = nullptr;
    // The copy is the item's: it must outlive this call whatever the source's mode.
    if (FAILED(StgCreateDocfile(reinterpret_cast<const WCHAR *>(destination.utf16()),
                                stat.grfMode & ~DWORD(STGM_DELETEONRELEASE), 0, &copy)) ||
        !copy)
        return false;
    const bool copied = SUCCEEDED(source->CopyTo(0, nullptr, nullptr, copy)) &&
                        SUCCEEDED(copy->SetClass(stat.clsid)) && SUCCEEDED(copy->Commit(STGC_DEFAULT));
    copy->Release();
    return copied;
}

bool serialiseStorage(IDataObject *, const STGMEDIUM &medium, QByteArray &bytes)
{
    if (!medium.pstg)
        return false;
    STATSTG stat{};
    if (FAILED(medium.pstg->Stat(&stat, STATFLAG_DEFAULT)))
        return false;
    const QString name = stat.pwcsName ? QString::fromUtf16(stat.pwcsName) : QString();
    CoTaskMemFree(stat.pwcsName);
    // Each capture names a fresh copy, so the record never matches an earlier one.
    const QString destination = storageFilePath(QUuid::createUuid().toString());
    if (destination.isEmpty())
        return false;
    const bool stored =
        isStorageFile(name) ? QFile::copy(name, destination) : copyStorage(medium.pstg, stat, destination);
    if (!stored) {
        QFile::remove(destination);
        return false;
    }
    QByteArray record(kStorageModeSize, '\0');
    qToLittleEndian<quint32>(stat.grfMode, record.data());
    record += destination.toUtf8();
    bytes = record;
    return true;
}

// The copy a storage record names, when it lies inside the storage folder; ""
// for any other record.
QString storageCopyPath(const QByteArray &record)
{
    if (record.size() < kStorageModeSize)
        return QString();
    QByteArray pathBytes = record.mid(kStorageModeSize);
    const int end = pathBytes.indexOf('\0');
    if (end >= 0)
        pathBytes.truncate(end);
    const QString path = QString::fromUtf8(pathBytes);
    // The record is a stored file: it may only name a copy the capture made.
    if (!QFileInfo(path).isAbsolute() || !isPathInside(path, getStorageDir())) {
        qDebug() << "storage record names a file outside the storage folder";
        return QString();
    }
    return path;
}

bool deserialiseStorage(const QByteArray &bytes, STGMEDIUM &medium)
{
    const QString path = storageCopyPath(bytes);
    if (path.isEmpty())
        return false;
    const DWORD mode = qFromLittleEndian<quint32>(bytes.constData());
    IStorage *storage = nullptr;
    // Opening the item's copy must never delete it when the receiver lets it go.
    StgOpenStorage(reinterpret_cast<const WCHAR *>(path.utf16()), nullptr,
                   mode & ~DWORD(STGM_DELETEONRELEASE), nullptr, 0, &storage);
    if (!storage)
        return false;
    medium.tymed = TYMED_ISTORAGE;
    medium.pstg = storage;
    medium.pUnkForRelease = nullptr;
    return true;
}

// ---- TYMED_GDI ----

// Images rather than pixmaps: the capture runs on the clipboard worker, and
// the bits and the PNG are the same.
bool serialiseBitmap(IDataObject *, const STGMEDIUM &medium, QByteArray &bytes)
{
    if (!medium.hBitmap)
        return false;
    const QImage image = QtWin::imageFromHBITMAP(medium.hBitmap, QtWin::HBitmapNoAlpha);
    if (image.isNull())
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "png"))
        return false;
    bytes = png;
    return true;
}

bool deserialiseBitmap(const QByteArray &bytes, STGMEDIUM &medium)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    // Only the PNG the serialiser writes reaches a decoder, and only once its
    // header's size is within the bound.
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    // At least 32 bits a pixel, which the bitmap is made of.
    const int pixelBytes = qMax(32, int(QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel())) / 8;
    if (!size.isValid() || qint64(size.width()) * size.height() * pixelBytes > kMaxBitmapBytes)
        return false;
    QImage image;
    if (!reader.read(&image))
        return false;
    HBITMAP bitmap = QtWin::imageToHBITMAP(image, QtWin::HBitmapNoAlpha);
    if (!bitmap)
        return false;
    medium.tymed = TYMED_GDI;
    medium.hBitmap = bitmap;
    medium.pUnkForRelease = nullptr;
    return true;
}

// ---- TYMED_MFPICT ----

bool serialiseMetaFilePict(IDataObject *, const STGMEDIUM &medium, QByteArray &bytes)
{
    if (!medium.hMetaFilePict || GlobalSize(medium.hMetaFilePict) < sizeof(METAFILEPICT))
        return false;
    const auto *locked = static_cast<const METAFILEPICT *>(GlobalLock(medium.hMetaFilePict));
    if (!locked)
        return false;
    const METAFILEPICT picture = *locked;
    GlobalUnlock(medium.hMetaFilePict);
    const UINT size = GetMetaFileBitsEx(picture.hMF, 0, nullptr);
    if (size == 0 || qint64(size) > kMaxMediumBytes - kMetaFilePictRecordSize)
        return false;
    QByteArray record(kMetaFilePictRecordSize + static_cast<int>(size), '\0');
    char *data = record.data();
    qToLittleEndian<qint32>(picture.mm, data);
    qToLittleEndian<qint32>(picture.xExt, data + 4);
    qToLittleEndian<qint32>(picture.yExt, data + 8);
    if (GetMetaFileBitsEx(picture.hMF, size, data + kMetaFilePictRecordSize) != size)
        return false;
    bytes = record;
    return true;
}

bool deserialiseMetaFilePict(const QByteArray &bytes, STGMEDIUM &medium)
{
    if (bytes.size() < kMetaFilePictRecordSize)
        return false;
    const char *data = bytes.constData();
    HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(bytes.size() - kMetaFilePictRecordSize),
                                           reinterpret_cast<const BYTE *>(data + kMetaFilePictRecordSize));
    // Bits that make no metafile give no medium (false, not a picture with a
    // null metafile): the restore then leaves the format out instead of
    // offering one that every reader fails to copy.
    if (!metafile)
        return false;
    // This platform's METAFILEPICT (its handle is pointer sized), not the record's 16 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, sizeof(METAFILEPICT));
    auto *picture = block ? static_cast<METAFILEPICT *>(GlobalLock(block)) : nullptr;
    if (!picture) {
        if (block)
            GlobalFree(block);
        DeleteMetaFile(metafile);
        return false;
    }
    picture->mm = qFromLittleEndian<qint32>(data);
    picture->xExt = qFromLittleEndian<qint32>(data + 4);
    picture->yExt = qFromLittleEndian<qint32>(data + 8);
    picture->hMF = metafile;
    GlobalUnlock(block);
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = block;
    medium.pUnkForRelease = nullptr;
    return true;
}

// ---- TYMED_ENHMF ----

bool serialiseEnhMetaFile(IDataObject *, const STGMEDIUM &medium, QByteArray &bytes)
{
    if (!medium.hEnhMetaFile)
        return false;
    const UINT size = GetEnhMetaFileBits(medium.hEnhMetaFile, 0, nullptr);
    if (size == 0 || qint64(size) > kMaxMediumBytes)
        return false;
    QByteArray bits(static_cast<int>(size), '\0');
    if (GetEnhMetaFileBits(medium.hEnhMetaFile, size, reinterpret_cast<LPBYTE>(bits.data())) != size)
        return false;
    bytes = bits;
    return true;
}

bool deserialiseEnhMetaFile(const QByteArray &bytes, STGMEDIUM &medium)
{
    HENHMETAFILE metafile = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()),
                                               reinterpret_cast<const BYTE *>(bytes.constData()));
    // As for the metafile picture: no null handle is handed out as a medium.
    if (!metafile)
        return false;
    medium.tymed = TYMED_ENHMF;
    medium.hEnhMetaFile = metafile;
    medium.pUnkForRelease = nullptr;
    return true;
}

// One object per codec, made at module load.
struct MediumCodecRegistration
{
    MediumCodecRegistration(int tymed, MediumDeserialiser deserialiser, MediumSerialiser serialiser)
    {
        registerMediumCodec(tymed, deserialiser, serialiser);
    }
};

const MediumCodecRegistration s_enhMetaFileCodec(TYMED_ENHMF, deserialiseEnhMetaFile, serialiseEnhMetaFile);
const MediumCodecRegistration s_fileCodec(TYMED_FILE, deserialiseFile, serialiseFile);
const MediumCodecRegistration s_bitmapCodec(TYMED_GDI, deserialiseBitmap, serialiseBitmap);
const MediumCodecRegistration s_hGlobalCodec(TYMED_HGLOBAL, deserialiseHGlobal, serialiseHGlobal);
const MediumCodecRegistration s_storageCodec(TYMED_ISTORAGE, deserialiseStorage, serialiseStorage);
const MediumCodecRegistration s_streamCodec(TYMED_ISTREAM, deserialiseStream, serialiseStream);
const MediumCodecRegistration s_metaFilePictCodec(TYMED_MFPICT, deserialiseMetaFilePict,
                                                  serialiseMetaFilePict);

} // namespace

void registerMediumCodec(int tymed, MediumDeserialiser deserialiser, MediumSerialiser serialiser)
{
    deserialisers()[tymed] = deserialiser;
    serialisers()[tymed] = serialiser;
}

MediumSerialiser mediumSerialiser(int tymed)
{
    const auto found = serialisers().find(tymed);
    return found == serialisers().end() ? nullptr : found->second;
}

bool removeStoredCopy(int tymed, const QByteArray &bytes)
{
    if (tymed != TYMED_ISTORAGE)
        return true;
    const QString path = storageCopyPath(bytes);
    return path.isEmpty() || !QFileInfo::exists(path) || QFile::remove(path);
}

MediumDeserialiser mediumDeserialiser(int tymed)
{
    const auto found = deserialisers().find(tymed);
    return found == deserialisers().end() ? nullptr : found->second;
}

} // namespace clpbrd
