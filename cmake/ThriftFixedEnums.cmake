# The Thrift compiler declares each enumeration without an underlying type, so
# a value that arrives from a peer outside the declared names (FileState 42)
# would be undefined behaviour once stored. Records must keep such values as
# they come; a fixed 32-bit underlying type makes every wire value valid.
file(READ "${HEADER}" text)
string(REPLACE "  enum type {" "  enum type : int32_t {" text "${text}")
file(WRITE "${HEADER}" "${text}")
