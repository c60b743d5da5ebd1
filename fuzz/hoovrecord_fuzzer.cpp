// A Thrift record of the cloud-documents interface as the bounded reader takes
// it from the other side of the call: the first byte picks the record type,
// the rest is the wire form. A record that was read is written again.
#include "fuzzsupport.h"

#include "hoovwire.h"

#include <hoov_types.h>
#include <hoovclient_types.h>

#include <functional>
#include <string>

namespace {

template <typename Record> void readAndWrite(const std::string &bytes)
{
    Record record;
    if (zolq::hoov::readRecord(bytes, record))
        zolq::hoov::writeRecord(record);
}

using namespace zolq::hoov;
using Reader = void (*)(const std::string &);
const Reader kReaders[] = {
    readAndWrite<UserAcl>,
    readAndWrite<CloudItem>,
    readAndWrite<GroupInfo>,
    readAndWrite<GetInfoListArg>,
    readAndWrite<GetInfoListResult>,
    readAndWrite<RemoveArg>,
    readAndWrite<DownloadFileInfo>,
    readAndWrite<DownloadCloudFilesExArg>,
    readAndWrite<HoovIpcArg>,
    readAndWrite<GetStorageInfoArg>,
    readAndWrite<GetCorpSpecialArg>,
    readAndWrite<GetWorkspaceStatusArg>,
    readAndWrite<GetGroupInfoListResult>,
    readAndWrite<RemoveResult>,
    readAndWrite<DownloadCloudFilesExResult>,
    readAndWrite<HoovIpcResult>,
    readAndWrite<CreateFolderResult>,
    readAndWrite<GetStorageInfoResult>,
    readAndWrite<GetCorpSpecialResult>,
    readAndWrite<WorkspaceInfo>,
    readAndWrite<GetWorkspaceStatusResult>,
};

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
    const Reader read = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
    read(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    return 0;
}
