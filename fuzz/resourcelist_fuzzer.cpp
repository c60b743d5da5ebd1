// The resource library's list answer ("/api/v1/resource_library/get_list") as
// the favourites database's readiness check reads it: whether it is well
// formed, and the first record's url and md5.
#include "fuzzsupport.h"

#include "kxcloudanswers.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const clpbrd::ResourceListReply list = clpbrd::readResourceListReply(fuzzsupport::bytesOf(data, size));
    // Only a well-formed answer may say that nothing is stored.
    if (!list.wellFormed && (!list.empty || !list.url.isNull() || !list.md5.isNull()))
        abort();
    return 0;
}
