// A zip archive of an item folder as the cloud sync unpacks a download: every
// entry into a fresh folder, which the archive must never leave.
#include "fuzzsupport.h"

#include "itemarchive.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString work = fuzzsupport::freshFolder(QStringLiteral("itemarchive"));
    const QString archive = QDir(work).filePath(QStringLiteral("item.zip"));
    const QString target = QDir(work).filePath(QStringLiteral("item"));
    if (!fuzzsupport::writeFile(archive, fuzzsupport::bytesOf(data, size)))
        abort();
    unzipToDir(archive, target);
    // An entry that left the target folder shows up beside the work folder.
    fuzzsupport::checkOnlyFolder(QStringLiteral("itemarchive"));
    return 0;
}
