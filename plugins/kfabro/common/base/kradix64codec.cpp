#include "kradix64codec.h"

#include <array>
#include <cstddef>

namespace {

const char kAlphabet[] = "qazWSXedcRFVtgbYHNujmIKLolpPOkiUJMnhyTGBvfrEDCxswQAZ0123456789-_";
static_assert(sizeof(kAlphabet) == 65, "the alphabet has 64 symbols");

const std::array<int, 256> &symbolValues()
{
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table;
        table.fill(-1);
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(kAlphabet[i])] = i;
        return table;
    }();
    return values;
}

} // namespace

void encodeRadix64(const char *data, int length, std::vector<char> &out)
{
    if (!data || length <= 0)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    out.reserve(out.size() + (static_cast<size_t>(length) + 2) / 3 * 4);
    int i = 0;
    for (; i + 2 < length; i += 3) {
        const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const int rest = length - i;
    if (rest == 1) {
        const unsigned group = bytes[i] << 16;
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
    } else if (rest == 2) {
        const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
    }
}

bool decodeRadix64(const char *text, int length, std::vector<char> &out)
{
    if (length <= 0)
        return true;
    if (!text || length % 4 == 1)
        return false;
    const auto &values = symbolValues();
    std::vector<char> decoded;
    decoded.reserve(static_cast<size_t>(length) / 4 * 3 + 2);
    unsigned group = 0;
    int symbols = 0;
    for (int i = 0; i < length; ++i) {
        const int value = values[static_cast<unsigned char>(text[i])];
        if (value < 0)
            return false;
        group = (group << 6) | static_cast<unsigned>(value);
        if (++symbols == 4) {
            decoded.push_back(static_cast<char>((group >> 16) & 0xff));
            decoded.push_back(static_cast<char>((group >> 8) & 0xff));
            decoded.push_back(static_cast<char>(group & 0xff));
            group = 0;
            symbols = 0;
        }
    }
    if (symbols == 2) {
        decoded.push_back(static_cast<char>((group >> 4) & 0xff));
    } else if (symbols == 3) {
        decoded.push_back(static_cast<char>((group >> 10) & 0xff));
        decoded.push_back(static_cast<char>((group >> 2) & 0xff));
    }
    out.insert(out.end(), decoded.begin(), decoded.end());
    return true;
}
