#include "hoovwire.h"

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TVirtualProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace zolq {
namespace hoov {

using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

namespace {

// A type byte names one of Thrift's types. Thrift's own reader casts the byte
// to TType unchecked, and a value outside the enumeration is undefined there.
bool isTypeByte(uint8_t byte)
{
    switch (byte) {
    case apache::thrift::protocol::T_STOP:
    case apache::thrift::protocol::T_VOID:
    case apache::thrift::protocol::T_BOOL:
    case apache::thrift::protocol::T_BYTE:
    case apache::thrift::protocol::T_DOUBLE:
    case apache::thrift::protocol::T_I16:
    case apache::thrift::protocol::T_I32:
    case apache::thrift::protocol::T_U64:
    case apache::thrift::protocol::T_I64:
    case apache::thrift::protocol::T_STRING:
    case apache::thrift::protocol::T_STRUCT:
    case apache::thrift::protocol::T_MAP:
    case apache::thrift::protocol::T_SET:
    case apache::thrift::protocol::T_LIST:
    case apache::thrift::protocol::T_UTF8:
    case apache::thrift::protocol::T_UTF16:
        return true;
    default:
        return false;
    }
}

// The least number of bytes a value of the type takes on the wire. A record
// (struct) in a list of this interface takes at least kMinWireRecordBytes
// (three required strings); Thrift itself counts records as 0 bytes, so a list
// of a few bytes could claim millions of them, each allocated before it is read.
uint32_t leastWireBytes(uint8_t type)
{
    switch (type) {
    case apache::thrift::protocol::T_BOOL:
    case apache::thrift::protocol::T_BYTE:
        return 1;
    case apache::thrift::protocol::T_I16:
        return 2;
    case apache::thrift::protocol::T_I32:
    case apache::thrift::protocol::T_STRING:
    case apache::thrift::protocol::T_UTF8:
    case apache::thrift::protocol::T_UTF16:
        return 4;
    case apache::thrift::protocol::T_DOUBLE:
    case apache::thrift::protocol::T_I64:
    case apache::thrift::protocol::T_U64:
        return 8;
    case apache::thrift::protocol::T_STRUCT:
        return kMinWireRecordBytes;
    case apache::thrift::protocol::T_LIST:
    case apache::thrift::protocol::T_SET:
        return 5;
    case apache::thrift::protocol::T_MAP:
        return 6;
    default:
        return 1;
    }
}

// The binary protocol over a memory buffer, refusing a field, map, list or
// set header whose type bytes name no type before Thrift reads them, and a
// container with more entries than the bytes left could hold.
class CheckedBinaryProtocol
    : public apache::thrift::protocol::TVirtualProtocol<CheckedBinaryProtocol, TBinaryProtocol>
{
public:
    explicit CheckedBinaryProtocol(std::shared_ptr<TMemoryBuffer> buffer)
        : TVirtualProtocol(buffer), m_buffer(std::move(buffer))
    {
    }

    uint32_t readFieldBegin(std::string &name, TType &fieldType, int16_t &fieldId)
    {
        checkTypeBytes(1);
        return TBinaryProtocol::readFieldBegin(name, fieldType, fieldId);
    }
    uint32_t readMapBegin(TType &keyType, TType &valueType, uint32_t &size)
    {
        checkTypeBytes(2);
        const uint32_t read = TBinaryProtocol::readMapBegin(keyType, valueType, size);
        checkEntries(size, leastWireBytes(keyType) + leastWireBytes(valueType));
        return read;
    }
    uint32_t readListBegin(TType &elementType, uint32_t &size)
    {
        checkTypeBytes(1);
        const uint32_t read = TBinaryProtocol::readListBegin(elementType, size);
        checkEntries(size, leastWireBytes(elementType));
        return read;
    }
    uint32_t readSetBegin(TType &elementType, uint32_t &size)
    {
        checkTypeBytes(1);
        const uint32_t read = TBinaryProtocol::readSetBegin(elementType, size);
        checkEntries(size, leastWireBytes(elementType));
        return read;
    }

private:
    // Looks at the next `count` bytes without taking them; fewer bytes are
    // left for Thrift's own end-of-input refusal.
    void checkTypeBytes(uint32_t count)
    {
        uint32_t length = count;
        const uint8_t *next = m_buffer->borrow(nullptr, &length);
        if (!next)
            return;
        for (uint32_t i = 0; i < count; ++i) {
            if (!isTypeByte(next[i]))
                throw TProtocolException(TProtocolException::INVALID_DATA);
        }
    }

    void checkEntries(uint32_t entries, uint32_t entryBytes)
    {
        if (uint64_t(entries) * entryBytes > m_buffer->available_read())
            throw TProtocolException(TProtocolException::SIZE_LIMIT);
    }

    std::shared_ptr<TMemoryBuffer> m_buffer;
};

} // namespace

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
        CheckedBinaryProtocol protocol(buffer);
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
