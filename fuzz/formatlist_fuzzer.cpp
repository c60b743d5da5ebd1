// An item folder's format list "ft.lst" as the restore reads it, and the data
// file paths its values name.
#include "fuzzsupport.h"

#include "itemfolders.h"
#include "itemformatlist.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder = fuzzsupport::freshFolder(QStringLiteral("formatlist"));
    const QString path = QDir(folder).filePath(QStringLiteral("ft.lst"));
    if (!fuzzsupport::writeFile(path, fuzzsupport::bytesOf(data, size)))
        abort();
    QFile file(path);
    const QMap<QString, QString> formats = readFormatListFile(file);
    for (auto it = formats.cbegin(); it != formats.cend(); ++it)
        itemFilePath(folder, it.value());
    return 0;
}
