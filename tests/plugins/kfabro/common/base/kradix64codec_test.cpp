/*
 * Round-trips bytes through encodeRadix64 and decodeRadix64 and pins down the text between them.
 * The encoder takes a pointer and a length and appends symbols to a vector; the decoder appends
 * bytes to another and returns false on malformed text. Lengths, alphabet, appending and refusal
 * are checked one after another, mostly through one small encoding helper.
 */
#include <gtest/gtest.h>

#include "kradix64codec.h"

#include <QRandomGenerator>

#include <set>
#include <string>
#include <vector>

namespace {

std::string encoded(const std::string &bytes)
{
    std::vector<char> out;
    encodeRadix64(bytes.data(), static_cast<int>(bytes.size()), out);
    return std::string(out.begin(), out.end());
}

TEST(Radix64, EveryLengthComesBackAndNeedsNoFill)
{
    // Lengths up to 66 meet all three remainders modulo 3, including the empty input.
    for (int length = 0; length <= 66; ++length) {
        std::string bytes(static_cast<size_t>(length), '\0');
        for (char &byte : bytes)
            byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        const std::string text = encoded(bytes);
        // Four symbols carry three bytes, rounded up: 1 byte gives 2 symbols, 2 give 3 and 3 give
        // 4.
        EXPECT_EQ(text.size(), static_cast<size_t>((length * 4 + 2) / 3)) << length;
        std::vector<char> back;
        ASSERT_TRUE(decodeRadix64(text.data(), static_cast<int>(text.size()), back)) << length;
        EXPECT_EQ(std::string(back.begin(), back.end()), bytes) << length;
    }
}

TEST(Radix64, UsesSixtyFourSymbolsSafeInUrlsAndFileNames)
{
    std::string all;
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<char>(value));
    const std::string text = encoded(all + all + all);
    const std::set<char> symbols(text.begin(), text.end());
    EXPECT_EQ(symbols.size(), 64u);
    for (char symbol : symbols)
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(symbol)) || symbol == '-' || symbol == '_') << symbol;
    EXPECT_NE(encoded("hello"), std::string("aGVsbG8")); // not standard base64
}

TEST(Radix64, AppendsToWhatTheOutputHolds)
{
    std::vector<char> out{'>'};
    encodeRadix64("ab", 2, out);
    // One symbol was there already and two bytes add three.
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.front(), '>');
    std::vector<char> bytes{'<'};
    ASSERT_TRUE(decodeRadix64(out.data() + 1, 3, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<ab");
}

TEST(Radix64, BadTextIsRefusedAndLeavesTheOutputAlone)
{
    // Five bytes make 7 symbols; cutting to 5 leaves one over after a group of four, and its 6
    // bits cannot hold a byte.
    const std::string good = encoded("radix");
    struct Case
    {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"symbol outside the alphabet", good.substr(0, 3) + "=" + good.substr(4)},
        {"base64 plus", std::string("ab+d")},
        {"one symbol left over", good.substr(0, 5)},
        {"zero byte", std::string("ab\0d", 4)},
    };
    for (const Case &c : cases) {
        std::vector<char> out{'x'};
        EXPECT_FALSE(decodeRadix64(c.text.data(), static_cast<int>(c.text.size()), out)) << c.name;
        EXPECT_EQ(out, std::vector<char>{'x'}) << c.name;
    }
    std::vector<char> out;
    EXPECT_TRUE(decodeRadix64(nullptr, 0, out));
    EXPECT_TRUE(out.empty());
    // A null input appends nothing, even with a length of 5.
    encodeRadix64(nullptr, 5, out);
    EXPECT_TRUE(out.empty());
}

} // namespace
