// UTF-16 helpers shared by the platform layer's sources.
#pragma once

#include <kplatform/wintypes.h>

#include <QString>

#include <algorithm>

#include <string>

namespace kplatform {

inline std::u16string fromWide(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

inline QString toQString(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

inline std::u16string fromQString(const QString &text)
{
    return text.toStdU16String();
}

// Window class names and module names compare without regard to case, as on Windows.
inline std::u16string foldCase(const std::u16string &text)
{
    return toQString(text).toLower().toStdU16String();
}

// Copies `text` into a caller's buffer of `size` units with Windows' truncation
// rule: at most size - 1 units and a terminating zero. Returns the units copied.
inline DWORD copyToBuffer(const std::u16string &text, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    const DWORD count = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
    std::copy(text.begin(), text.begin() + count, buffer);
    buffer[count] = 0;
    return count;
}

} // namespace kplatform
