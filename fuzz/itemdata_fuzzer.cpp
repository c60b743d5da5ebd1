// An item folder's "itemdata" record as the history reads it (with the
// upgrade that writes an older record back).
#include "fuzzsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kxmultiitemdata.h"

#include <QDir>

namespace {
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = itemFolderPath(kMd5, false);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (!fuzzsupport::writeFile(itemFilePath(folder, QStringLiteral("itemdata")), fuzzsupport::bytesOf(data, size)))
        abort();
    if (std::unique_ptr<clpbrd::KxMultiItemData> item = loadHistoryItemData(kMd5))
        writeItemData(item.get());
    return 0;
}
