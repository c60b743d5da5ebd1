// A downloaded zip archive as the common downloader extracts it: every entry,
// and the first entry alone, each into a fresh folder it must never leave.
#include "fuzzsupport.h"

#include "kfabrozip.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString work = fuzzsupport::freshFolder(QStringLiteral("zip"));
    const QString archive = QDir(work).filePath(QStringLiteral("download.zip"));
    if (!fuzzsupport::writeFile(archive, fuzzsupport::bytesOf(data, size)))
        abort();
    const QString all = QDir(work).filePath(QStringLiteral("all"));
    const QString first = QDir(work).filePath(QStringLiteral("first"));
    QDir().mkpath(all);
    QDir().mkpath(first);
    fabro::unzipAllZipEntries(archive, all);
    QString entryName;
    fabro::unzipFirstZipEntry(archive, first, entryName);
    fuzzsupport::checkOnlyFolder(QStringLiteral("zip"));
    return 0;
}
