#include "hoovwire.h"

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace zolq {
namespace hoov {

using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

std::string writeRecord(const apache::thrift::TBase &record)
{
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    record.write(&protocol);
    return buffer->getBufferAsString();
}

bool readRecord(const std::string &bytes, apache::thrift::TBase &record)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    const auto size = static_cast<int32_t>(bytes.size());
    try {
        // The message is the input: Thrift then checks every container's count
        // against the bytes that are really left, before it allocates.
        auto config = std::make_shared<TConfiguration>(std::max(size, 1));
        auto buffer = std::make_shared<TMemoryBuffer>(
            reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.data())), static_cast<uint32_t>(size),
            TMemoryBuffer::OBSERVE, config);
        TBinaryProtocol protocol(buffer);
        // A limit of 0 would mean none: an empty input still gets one.
        protocol.setStringSizeLimit(std::max(1, std::min(size, kMaxWireStringBytes)));
        protocol.setContainerSizeLimit(kMaxWireContainerEntries);
        record.read(&protocol);
        return true;
    } catch (const apache::thrift::TException &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace hoov
} // namespace zolq
