// The module's own radix-64 text codec: bytes as text in the manner of base64,
// over an alphabet of 64 symbols in an order of this module's own ("-" and "_"
// among them, so the text is safe in URLs and file names), without fill
// characters at the end. Only this module reads what it writes.
#pragma once

#include <vector>

// Appends the symbols for `length` bytes of `data` to `out`.
void encodeRadix64(const char *data, int length, std::vector<char> &out);

// Appends the bytes that `length` symbols of `text` stand for to `out`. False,
// with `out` unchanged, for a symbol outside the alphabet or a length that no
// encoding gives (one symbol left over).
bool decodeRadix64(const char *text, int length, std::vector<char> &out);
