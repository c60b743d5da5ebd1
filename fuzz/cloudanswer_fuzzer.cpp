// The cloud-documents client's answers that the cloud proxy reads beyond the
// Thrift records themselves (hoovrecord): the first byte picks the answer, the
// rest is its bytes.
//   0  a download's state text "<state>|<JSON object>" (downloadTaskCode)
//   1  an upload's "getTaskState" record (uploadTaskCode)
//   2  a folder listing: the entries a walk, a removal, a download and the
//      reconciliation pick by type and name, their sizes, and the item folder
//      a listed name may stand for
#include "fuzzsupport.h"

#include "hoovwire.h"
#include "itemfolders.h"
#include "kxcloudanswers.h"

#include <hoov_types.h>
#include <hoovclient_types.h>

#include <QDir>

#include <cstdlib>
#include <string>

namespace {

namespace hoov = zolq::hoov;

void readListing(const std::string &bytes)
{
    hoov::GetInfoListResult listing;
    if (!hoov::readRecord(bytes, listing))
        return;
    const QString base = QDir::tempPath() + QStringLiteral("/fabroclipboard/");
    for (const hoov::CloudItem &item : listing.itemInfos) {
        const QString name = QString::fromUtf8(item.name.data(), static_cast<int>(item.name.size()));
        for (const char *type : {"file", "folder"}) {
            const hoov::CloudItem *found = clpbrd::findCloudEntry(listing, type, name);
            if (found && (found->type != type || found->name != item.name))
                abort();
        }
        const QString md5 = clpbrd::listedItemMd5(item);
        // A listed name names a folder only as an item md5, one level below the base.
        if (!md5.isEmpty() && itemFolderIn(base, md5) != base + md5)
            abort();
    }
    for (qint64 beforestamp : {qint64(0), qint64(1700000000000)}) {
        const QList<const hoov::CloudItem *> files = clpbrd::countedCloudFiles(listing, beforestamp);
        if (clpbrd::cloudFilesSize(files) < 0)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        const int code = clpbrd::downloadTaskCode(QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())));
        if (code < 1 || code > 3)
            abort();
        break;
    }
    case 1: {
        hoov::HoovIpcResult state;
        clpbrd::uploadTaskCode(hoov::readRecord(bytes, state) ? &state : nullptr);
        break;
    }
    default:
        readListing(bytes);
        break;
    }
    return 0;
}
