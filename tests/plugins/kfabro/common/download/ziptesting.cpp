#include "ziptesting.h"

#include <gtest/gtest.h>

#include <QFile>

#include <zip.h>

namespace ziptesting {

QByteArray zipOf(const QList<QPair<QByteArray, QByteArray>> &entries, const QString &scratch)
{
    zipFile zip = zipOpen64(QFile::encodeName(scratch).constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const auto &entry : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, entry.first.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, entry.second.constData(), static_cast<unsigned>(entry.second.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    QFile file(scratch);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();
    QFile::remove(scratch);
    return bytes;
}

} // namespace ziptesting
