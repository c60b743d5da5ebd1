/*
 * Builds GIF files byte by byte and stores files and widget grabs for the preview tests. gifBytes
 * writes the header, palette and frames, and takes each frame's pixel data from lzwFrame.
 * saveGrabsOfPopups walks the application's widgets and stores each preview popup through
 * saveGrab, under a name built from currentTestName.
 */
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QApplication>
#include <QWidget>

#include <kfabrocommonpreviewdlg.h>

namespace previewtest {

namespace {

void putShort(QByteArray &bytes, int value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char((value >> 8) & 0xff));
}

// Image data with a two-bit table that is cleared before it would grow, so
// every code is three bits wide.
QByteArray lzwFrame(int pixels, int colorIndex)
{
    const int clear = 4;
    const int end = 5;
    QByteArray packed;
    quint32 buffer = 0;
    int bits = 0;
    auto emitCode = [&](int code) {
        // Codes are packed from the lowest bit up, as GIF requires: 4, 1, 1 give 4 + 8 + 64 = 0x4C
        // in the first byte, and one bit carries over.
        buffer |= quint32(code) << bits;
        bits += 3;
        while (bits >= 8) {
            packed.append(char(buffer & 0xff));
            buffer >>= 8;
            bits -= 8;
        }
    };
    emitCode(clear);
    int sinceClear = 0;
    for (int i = 0; i < pixels; ++i) {
        emitCode(colorIndex);
        // After a clear code the first colour adds no table entry and the second adds entry 6. A
        // third would add entry 7, after which a decoder expects four-bit codes.
        if (++sinceClear == 2) {
            emitCode(clear);
            sinceClear = 0;
        }
    }
    emitCode(end);
    if (bits > 0)
        packed.append(char(buffer & 0xff));
    QByteArray blocks;
    blocks.append(char(2));
    // GIF data comes in blocks whose length is a single byte, hence at most 255 bytes each; a
    // block of length zero ends the data.
    for (int i = 0; i < packed.size(); i += 255) {
        const QByteArray chunk = packed.mid(i, 255);
        blocks.append(char(chunk.size()));
        blocks.append(chunk);
    }
    blocks.append(char(0));
    return blocks;
}

} // namespace

QByteArray gifBytes(const QSize &size, int frames, const QSize &claimedSize)
{
    const QSize screen = claimedSize.isValid() ? claimedSize : size;
    QByteArray gif("GIF89a");
    putShort(gif, screen.width());
    putShort(gif, screen.height());
    // The flag byte announces a global palette of four colours, which must match the 12 bytes
    // written below.
    gif.append(char(0xF1));
    gif.append(char(0));
    gif.append(char(0));
    const unsigned char palette[] = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255};
    gif.append(reinterpret_cast<const char *>(palette), sizeof palette);
    // The length is given because the literal holds zero bytes, at which a plain append would
    // stop.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int f = 0; f < frames; ++f) {
        gif.append("\x21\xF9\x04\x04", 4);
        putShort(gif, 5);
        gif.append(char(0));
        gif.append(char(0));
        gif.append(char(0x2C));
        putShort(gif, 0);
        putShort(gif, 0);
        putShort(gif, size.width());
        putShort(gif, size.height());
        gif.append(char(0));
        gif.append(lzwFrame(size.width() * size.height(), f % 3));
    }
    gif.append(char(0x3B));
    return gif;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString currentTestName()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return QStringLiteral("grab");
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') + QString::fromLatin1(info->name());
}

QString saveGrab(QWidget *widget, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(folder);
    QString fileName = name;
    // Names of parameterised tests contain slashes, which would otherwise point into folders that
    // were not made.
    fileName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = folder + QLatin1Char('/') + fileName + QStringLiteral(".png");
    return widget->grab().save(path, "PNG") ? path : QString();
}

int saveGrabsOfPopups()
{
    int saved = 0;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (!qobject_cast<KFabroCommonPreviewDlg *>(widget))
            continue;
        // The number rises after a successful save, so a popup that fails leaves no gap in the
        // numbering.
        if (!saveGrab(widget, currentTestName() + QStringLiteral("_popup%1").arg(saved + 1)).isEmpty())
            ++saved;
    }
    return saved;
}

} // namespace previewtest
