// The records of the cloud-documents interface on the wire: Thrift's binary
// protocol over a memory buffer, as both sides of the call speak it.
//
// Reading takes bytes from the other side, so it is bounded: a string is at
// most as long as the input and kMaxWireStringBytes, a container has at most
// kMaxWireContainerEntries entries and no more than the input's remaining
// bytes could hold, so a few bytes never make the reader allocate more than a
// small multiple of their own size. Every refusal (limits, truncated or
// malformed input, memory) is a false result; no exception leaves readRecord.
// Thread-safety: no state; any thread.
#pragma once

#include <thrift/TBase.h>

#include <cstdint>
#include <string>

namespace zolq {
namespace hoov {

// Bounds that fit the largest real record with room to spare: texts are names,
// paths and small JSON parameters; lists are a folder's items, a user's groups
// or a batch's task ids.
constexpr int32_t kMaxWireStringBytes = 16 * 1024 * 1024;
constexpr int32_t kMaxWireContainerEntries = 100000;
// The least bytes a record in a list takes: the smallest records of the
// interface that lists hold (a download's file, a workspace) have three
// required strings (3 + 4 bytes each) and the end mark. A list claiming more
// records than its remaining bytes hold at this size is refused.
constexpr uint32_t kMinWireRecordBytes = 22;

std::string writeRecord(const apache::thrift::TBase &record);

// Reads one record from the whole of `bytes`; false when they are not a record
// within the limits, and `record` is then left in an unspecified state.
bool readRecord(const std::string &bytes, apache::thrift::TBase &record);

} // namespace hoov
} // namespace zolq
