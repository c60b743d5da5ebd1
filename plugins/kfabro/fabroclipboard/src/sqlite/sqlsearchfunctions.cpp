#include "sqlsearchfunctions.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

unsigned char foldedAscii(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

bool isAsciiLetter(unsigned char byte)
{
    return foldedAscii(byte) >= 'a' && foldedAscii(byte) <= 'z';
}

bool sameBytes(const unsigned char *a, const unsigned char *b, std::size_t n, bool foldAscii)
{
    if (!foldAscii)
        return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (foldedAscii(a[i]) != foldedAscii(b[i]))
            return false;
    }
    return true;
}

// The first place in [hay, hay + n) where the m bytes of `needle` stand (m >
// 0), with ASCII letters of either case alike when `foldAscii`; null when
// there is none. Blocks of 16 places are tested at once for the needle's
// first and last byte, and only places that have both are compared in full.
const unsigned char *findBytes(const unsigned char *hay, std::size_t n, const unsigned char *needle,
                               std::size_t m, bool foldAscii)
{
    if (m == 0 || m > n)
        return m == 0 ? hay : nullptr;
    const std::size_t last = n - m; // the last place a match may begin
    std::size_t i = 0;
#if defined(__SSE2__)
    const bool foldFirst = foldAscii && isAsciiLetter(needle[0]);
    const bool foldLast = foldAscii && isAsciiLetter(needle[m - 1]);
    // Setting the 0x20 bit folds a letter to its small form; only the two
    // cases of a letter fold to it.
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i first = _mm_set1_epi8(static_cast<char>(foldFirst ? foldedAscii(needle[0]) : needle[0]));
    const __m128i lastByte =
        _mm_set1_epi8(static_cast<char>(foldLast ? foldedAscii(needle[m - 1]) : needle[m - 1]));
    const __m128i firstMask = foldFirst ? caseBit : _mm_setzero_si128();
    const __m128i lastMask = foldLast ? caseBit : _mm_setzero_si128();
    for (; i + 16 <= last + 1; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + i + m - 1));
        const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstMask), first),
                                           _mm_cmpeq_epi8(_mm_or_si128(b, lastMask), lastByte));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (bits != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (m <= 2 || sameBytes(hay + at + 1, needle + 1, m - 2, foldAscii))
                return hay + at;
            bits &= bits - 1;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (sameBytes(hay + i, needle, m, foldAscii))
            return hay + i;
    }
    return nullptr;
}

// Whether the bytes are well-formed UTF-8 whose characters SQLite reads as
// they are: no overlong or cut sequence, no surrogate, nothing beyond
// U+10FFFF, and neither U+FFFE nor U+FFFF (which SQLite reads as U+FFFD).
// For such texts, characters that SQLite reads alike are the same bytes.
bool readsAsWritten(const unsigned char *bytes, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII, 16 bytes at a time.
        if (i + 16 <= n) {
            const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)));
            if (high == 0) {
                i += 16;
                continue;
            }
            i += std::size_t(__builtin_ctz(static_cast<unsigned>(high)));
        }
#endif
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) || point == 0xFFFE ||
            point == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

// SQLite's length() of a text, fed one byte at a time: a character is a byte
// that is no continuation byte (10xxxxxx) of a lead byte (0xC0 and above)
// before it, and the count ends at the first NUL byte.
struct LengthCounter
{
    std::int64_t characters = 0;
    bool afterLead = false;
    bool ended = false;

    void feed(unsigned char byte)
    {
        if (ended)
            return;
        if (afterLead && (byte & 0xC0) == 0x80)
            return;
        afterLead = false;
        if (byte == 0) {
            ended = true;
            return;
        }
        ++characters;
        afterLead = byte >= 0xC0;
    }
};

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The bytes [from, to) of a text without NUL bytes, read by the counts of the
// whole text and of the text without the occurrences, which may stand in
// different states: adds what the first counts of them beyond the second, and
// moves both states on. Only a run of continuation bytes at the start can
// count differently; from the first other byte on both read alike, and the
// state follows the last such byte.
void readRegion(const unsigned char *bytes, std::size_t from, std::size_t to, bool &wholeAfterLead,
                bool &restAfterLead, std::int64_t &difference)
{
    if (wholeAfterLead != restAfterLead) {
        std::size_t run = from;
        while (run < to && isContinuation(bytes[run]))
            ++run;
        const std::int64_t continuations = std::int64_t(run - from);
        difference += (wholeAfterLead ? 0 : continuations) - (restAfterLead ? 0 : continuations);
        if (run == to)
            return;
    }
    std::size_t last = to;
    while (last > from && isContinuation(bytes[last - 1]))
        --last;
    if (last == from)
        return;
    wholeAfterLead = restAfterLead = bytes[last - 1] >= 0xC0;
}

void occurrencesFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const int xType = sqlite3_value_type(argv[0]);
    const unsigned char *x = sqlite3_value_text(argv[0]);
    if (!x)
        return; // NULL
    const std::size_t xBytes = std::size_t(sqlite3_value_bytes(argv[0]));
    const unsigned char *y = sqlite3_value_text(argv[1]);
    if (!y)
        return;
    const std::size_t yBytes = std::size_t(sqlite3_value_bytes(argv[1]));
    LengthCounter yLength;
    for (std::size_t i = 0; i < yBytes && !yLength.ended; ++i)
        yLength.feed(y[i]);
    if (yLength.characters == 0)
        return; // a division by zero, NULL in SQLite
    // replace() with a pattern that begins with a NUL byte answers X itself.
    const bool replaces = y[0] != 0;

    const bool xHasNul = std::memchr(x, 0, xBytes) != nullptr;
    const bool yHasNul = std::memchr(y, 0, yBytes) != nullptr;
    if (!xHasNul && !yHasNul && xType != SQLITE_BLOB) {
        // The difference of the two lengths, found where the occurrences are:
        // the text between them reads alike but for its first bytes.
        std::int64_t difference = 0;
        bool wholeAfterLead = false;
        bool restAfterLead = false;
        std::size_t i = 0;
        while (i + yBytes <= xBytes) {
            const unsigned char *found = findBytes(x + i, xBytes - i, y, yBytes, false);
            if (!found)
                break;
            const std::size_t at = std::size_t(found - x);
            readRegion(x, i, at, wholeAfterLead, restAfterLead, difference);
            for (std::size_t k = at; k < at + yBytes; ++k) {
                if (wholeAfterLead && isContinuation(x[k]))
                    continue;
                ++difference;
                wholeAfterLead = x[k] >= 0xC0;
            }
            i = at + yBytes;
        }
        readRegion(x, i, xBytes, wholeAfterLead, restAfterLead, difference);
        sqlite3_result_int64(context, difference / yLength.characters);
        return;
    }
    // The general case, byte by byte: a NUL byte ends a length (and any
    // byte may follow it), and length() of a blob is its bytes. The lengths
    // of X and of X without the occurrences of Y, removed left to right
    // without overlap as replace() does.
    LengthCounter whole;
    LengthCounter rest;
    std::size_t i = 0;
    if (replaces && xBytes >= yBytes) {
        const std::size_t loopLimit = xBytes - yBytes;
        while (i <= loopLimit) {
            if (x[i] != y[0] || std::memcmp(x + i, y, yBytes) != 0) {
                whole.feed(x[i]);
                rest.feed(x[i]);
                ++i;
                continue;
            }
            for (std::size_t k = i; k < i + yBytes; ++k)
                whole.feed(x[k]);
            i += yBytes;
        }
    }
    for (; i < xBytes; ++i) {
        whole.feed(x[i]);
        rest.feed(x[i]);
    }
    const std::int64_t xLength = xType == SQLITE_BLOB ? std::int64_t(xBytes) : whole.characters;
    sqlite3_result_int64(context, (xLength - rest.characters) / yLength.characters);
}

// Whether this SQLite's LIKE answers 0 for a blob, whatever the pattern.
bool likeDoesNotMatchBlobs()
{
    static const bool set = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    return set;
}

// The steps of LIKE's own function, in its order: a blob, the pattern (here
// always a text, '%' || W || '%', NULL with W), its length, the string.
void containsFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB && likeDoesNotMatchBlobs()) {
        sqlite3_result_int(context, 0);
        return;
    }
    const unsigned char *word = sqlite3_value_text(argv[1]);
    if (!word)
        return; // NULL, as LIKE answers
    const std::size_t wordBytes = std::size_t(sqlite3_value_bytes(argv[1]));
    // LIKE refuses a pattern beyond the limit, however it would match.
    const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (wordBytes + 2 > std::size_t(limit)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    const unsigned char *text = sqlite3_value_text(argv[0]);
    if (!text)
        return;
    // LIKE reads both up to their first NUL byte.
    const std::size_t textBytes = std::strlen(reinterpret_cast<const char *>(text));
    const bool literal = std::memchr(word, 0, wordBytes) == nullptr &&
                         std::memchr(word, '%', wordBytes) == nullptr &&
                         std::memchr(word, '_', wordBytes) == nullptr;
    if (literal && wordBytes > 0 && readsAsWritten(word, wordBytes)) {
        // A match whose text reads as written up to its end, and is not
        // followed by a continuation byte (which SQLite reads into the
        // character before it), is one for SQLite too: the word begins with
        // no continuation byte, so it begins a character there. No match is
        // an answer only for a text that reads as written throughout.
        const unsigned char *found = findBytes(text, textBytes, word, wordBytes, true);
        const std::size_t end = found ? std::size_t(found - text) + wordBytes : 0;
        const bool matchReads =
            found && readsAsWritten(text, end) && (end == textBytes || !isContinuation(text[end]));
        if (matchReads || readsAsWritten(text, textBytes)) {
            sqlite3_result_int(context, found != nullptr);
            return;
        }
    }
    std::string pattern;
    pattern.reserve(wordBytes + 2);
    pattern += '%';
    pattern.append(reinterpret_cast<const char *>(word), wordBytes);
    pattern += '%';
    sqlite3_result_int(context,
                       sqlite3_strlike(pattern.c_str(), reinterpret_cast<const char *>(text), 0) == 0);
}

} // namespace

int registerSearchFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const int rc = sqlite3_create_function_v2(db, "kx_occurrences", 2, flags, nullptr, &occurrencesFunction,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_create_function_v2(db, "kx_contains", 2, flags, nullptr, &containsFunction, nullptr,
                                      nullptr, nullptr);
}
