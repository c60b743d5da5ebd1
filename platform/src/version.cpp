// The version API over the version record that the build embeds in our ELF files.
//
// The record is the contents of the section ".kfabro.version" (see
// cmake/KfabroVersionRecord.cmake): the magic "KFVR1", then pairs of
// zero-terminated UTF-8 texts (key, value), ended by an empty key. Keys starting
// with "@" carry the fixed part ("@FILEVERSION" and "@PRODUCTVERSION" as four
// numbers, "@FILETYPE", "@TRANSLATION" as "llllcccc" words); the others are
// "<table>/<name>" string entries. The record is turned into a Windows
// VS_VERSIONINFO block here, so callers see Windows' layout and semantics.
#include "strings.h"

#include <kplatform/winbase.h>
#include <kplatform/winver.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <elf.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kSectionName[] = ".kfabro.version";
const char kRecordMagic[] = "KFVR1";

// A record larger than this is not one of ours.
const quint64 kMaxRecordSize = 64 * 1024;
const quint64 kMaxSectionCount = 1 << 16;
const quint64 kMaxNameTableSize = 1 << 20;

struct VersionRecord
{
    DWORD fileVersionMS = 0;
    DWORD fileVersionLS = 0;
    DWORD productVersionMS = 0;
    DWORD productVersionLS = 0;
    DWORD fileType = VFT_UNKNOWN;
    std::vector<DWORD> translations;
    // String tables in the order of their first entry, each with its entries in order.
    std::vector<std::pair<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>> tables;
};

bool readAt(QFile &file, quint64 offset, void *buffer, quint64 size)
{
    if (offset > static_cast<quint64>(file.size()) || size > static_cast<quint64>(file.size()) - offset)
        return false;
    if (!file.seek(static_cast<qint64>(offset)))
        return false;
    return file.read(static_cast<char *>(buffer), static_cast<qint64>(size)) == static_cast<qint64>(size);
}

// The bytes of the record section of an ELF file of one class; false when there is none.
template <typename Ehdr, typename Shdr> bool readRecordSection(QFile &file, QByteArray &out)
{
    Ehdr header;
    if (!readAt(file, 0, &header, sizeof(header)) || header.e_shoff == 0 ||
        header.e_shentsize != sizeof(Shdr))
        return false;
    Shdr first;
    if (!readAt(file, header.e_shoff, &first, sizeof(first)))
        return false;
    // Extended numbering: the real count and name-table index sit in section 0.
    quint64 count = header.e_shnum ? header.e_shnum : first.sh_size;
    quint64 namesIndex = header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
    if (count == 0 || count > kMaxSectionCount || namesIndex >= count)
        return false;
    std::vector<Shdr> sections(count);
    if (!readAt(file, header.e_shoff, sections.data(), count * sizeof(Shdr)))
        return false;
    const Shdr &namesSection = sections[namesIndex];
    if (namesSection.sh_size > kMaxNameTableSize)
        return false;
    QByteArray names(static_cast<int>(namesSection.sh_size), '\0');
    if (!readAt(file, namesSection.sh_offset, names.data(), namesSection.sh_size))
        return false;
    for (const Shdr &section : sections) {
        if (section.sh_name >= static_cast<quint64>(names.size()) || section.sh_type == SHT_NOBITS)
            continue;
        const char *name = names.constData() + section.sh_name;
        const size_t room = static_cast<size_t>(names.size()) - section.sh_name;
        if (strnlen(name, room) != sizeof(kSectionName) - 1 ||
            std::memcmp(name, kSectionName, sizeof(kSectionName) - 1))
            continue;
        if (section.sh_size > kMaxRecordSize)
            return false;
        out = QByteArray(static_cast<int>(section.sh_size), '\0');
        return readAt(file, section.sh_offset, out.data(), section.sh_size);
    }
    return false;
}

enum class ReadResult
{
    Ok,
    NoFile,
    NoRecord
};

ReadResult readRecordBytes(const QString &path, QByteArray &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::NoFile;
    unsigned char ident[EI_NIDENT] = {};
    if (!readAt(file, 0, ident, sizeof(ident)) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return ReadResult::NoRecord;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (ident[EI_DATA] != ELFDATA2LSB)
        return ReadResult::NoRecord;
#else
    if (ident[EI_DATA] != ELFDATA2MSB)
        return ReadResult::NoRecord;
#endif
    bool found = false;
    if (ident[EI_CLASS] == ELFCLASS64)
        found = readRecordSection<Elf64_Ehdr, Elf64_Shdr>(file, out);
    else if (ident[EI_CLASS] == ELFCLASS32)
        found = readRecordSection<Elf32_Ehdr, Elf32_Shdr>(file, out);
    return found ? ReadResult::Ok : ReadResult::NoRecord;
}

// "1, 2, 3, 4" or "1.2.3.4" as the two DWORDs of a fixed version; missing parts are 0.
void parseFixedVersion(const QString &text, DWORD &ms, DWORD &ls)
{
    QString normalised = text;
    normalised.replace(QLatin1Char('.'), QLatin1Char(','));
    const QStringList parts = normalised.split(QLatin1Char(','));
    DWORD numbers[4] = {};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        numbers[i] = parts[i].trimmed().toUInt() & 0xffffu;
    ms = (numbers[0] << 16) | numbers[1];
    ls = (numbers[2] << 16) | numbers[3];
}

bool parseRecord(const QByteArray &bytes, VersionRecord &record)
{
    const char *data = bytes.constData();
    const size_t size = static_cast<size_t>(bytes.size());
    if (size < sizeof(kRecordMagic) || std::memcmp(data, kRecordMagic, sizeof(kRecordMagic)) != 0)
        return false;
    size_t pos = sizeof(kRecordMagic);
    // Each text must end inside the section.
    auto nextText = [&](QString &text) {
        const size_t length = strnlen(data + pos, size - pos);
        if (pos + length >= size)
            return false;
        text = QString::fromUtf8(data + pos, static_cast<int>(length));
        pos += length + 1;
        return true;
    };
    while (pos < size) {
        QString key;
        QString value;
        if (!nextText(key))
            return false;
        if (key.isEmpty())
            return true;
        if (!nextText(value))
            return false;
        if (key == QLatin1String("@FILEVERSION")) {
            parseFixedVersion(value, record.fileVersionMS, record.fileVersionLS);
        } else if (key == QLatin1String("@PRODUCTVERSION")) {
            parseFixedVersion(value, record.productVersionMS, record.productVersionLS);
        } else if (key == QLatin1String("@FILETYPE")) {
            record.fileType = value.toUInt();
        } else if (key == QLatin1String("@TRANSLATION")) {
            for (const QString &word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                bool ok = false;
                const DWORD pair = word.toUInt(&ok, 16);
                if (!ok || word.size() != 8)
                    return false;
                // "llllcccc": the language in the low word, the code page in the high word.
                record.translations.push_back((pair >> 16) | ((pair & 0xffffu) << 16));
            }
        } else {
            const int slash = key.indexOf(QLatin1Char('/'));
            if (slash <= 0 || slash == key.size() - 1)
                continue;
            const std::u16string table = key.left(slash).toLower().toStdU16String();
            const std::u16string name = key.mid(slash + 1).toStdU16String();
            auto found = record.tables.begin();
            while (found != record.tables.end() && found->first != table)
                ++found;
            if (found == record.tables.end())
                found = record.tables.insert(record.tables.end(), {table, {}});
            found->second.emplace_back(name, value.toStdU16String());
        }
    }
    return false; // no end mark
}

// ---- The VS_VERSIONINFO block ----
//
// Every node is: WORD wLength (the node with its children), WORD wValueLength
// (characters for text values, bytes for binary ones), WORD wType (1 text, 0
// binary), the zero-terminated key, padding to 32 bits, the value, padding to
// 32 bits, the children. Offsets are aligned relative to the block's start.

size_t align4(size_t offset)
{
    return (offset + 3) & ~static_cast<size_t>(3);
}

class BlockWriter
{
public:
    // Starts a node; returns its offset for end().
    size_t begin(const std::u16string &key, WORD type, const void *value, size_t valueBytes, WORD valueLength)
    {
        pad();
        const size_t start = m_bytes.size();
        put16(0);
        put16(valueLength);
        put16(type);
        for (char16_t c : key)
            put16(c);
        put16(0);
        pad();
        const auto *bytes = static_cast<const uint8_t *>(value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + valueBytes);
        return start;
    }

    void end(size_t start)
    {
        const WORD length = static_cast<WORD>(m_bytes.size() - start);
        std::memcpy(&m_bytes[start], &length, sizeof(length));
    }

    void textNode(const std::u16string &key, const std::u16string &text)
    {
        std::u16string value = text;
        value.push_back(0);
        end(begin(key, 1, value.data(), value.size() * sizeof(char16_t), static_cast<WORD>(value.size())));
    }

    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    void put16(WORD value)
    {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(value));
    }
    void pad() { m_bytes.resize(align4(m_bytes.size()), 0); }

    std::vector<uint8_t> m_bytes;
};

std::vector<uint8_t> buildBlock(const VersionRecord &record)
{
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = record.fileVersionMS;
    fixed.dwFileVersionLS = record.fileVersionLS;
    fixed.dwProductVersionMS = record.productVersionMS;
    fixed.dwProductVersionLS = record.productVersionLS;
    fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    fixed.dwFileOS = VOS_NT_WINDOWS32;
    fixed.dwFileType = record.fileType;

    BlockWriter writer;
    const size_t root = writer.begin(u"VS_VERSION_INFO", 0, &fixed, sizeof(fixed), sizeof(fixed));
    if (!record.tables.empty()) {
        const size_t strings = writer.begin(u"StringFileInfo", 1, nullptr, 0, 0);
        for (const auto &table : record.tables) {
            const size_t tableNode = writer.begin(table.first, 1, nullptr, 0, 0);
            for (const auto &entry : table.second)
                writer.textNode(entry.first, entry.second);
            writer.end(tableNode);
        }
        writer.end(strings);
    }
    if (!record.translations.empty()) {
        const size_t vars = writer.begin(u"VarFileInfo", 1, nullptr, 0, 0);
        const size_t bytes = record.translations.size() * sizeof(DWORD);
        writer.end(
            writer.begin(u"Translation", 0, record.translations.data(), bytes, static_cast<WORD>(bytes)));
        writer.end(vars);
    }
    writer.end(root);
    return writer.take();
}

// The version block of a file, or false with the last error set.
bool versionBlockOf(LPCWSTR path, std::vector<uint8_t> &block)
{
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QByteArray bytes;
    switch (readRecordBytes(kplatform::toQString(path), bytes)) {
    case ReadResult::NoFile:
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    case ReadResult::NoRecord:
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    case ReadResult::Ok:
        break;
    }
    VersionRecord record;
    if (!parseRecord(bytes, record)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    block = buildBlock(record);
    if (block.size() > 0xffff) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

struct NodeView
{
    size_t end = 0;
    WORD valueLength = 0;
    WORD type = 0;
    std::u16string key;
    size_t valueOffset = 0;
    size_t childrenOffset = 0;
};

WORD read16(const uint8_t *block, size_t offset)
{
    WORD value;
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

// Reads the node at `offset`, which must end at or before `limit`.
bool readNode(const uint8_t *block, size_t offset, size_t limit, NodeView &node)
{
    if (offset + 6 > limit)
        return false;
    const WORD length = read16(block, offset);
    if (length < 6 || offset + length > limit)
        return false;
    node.end = offset + length;
    node.valueLength = read16(block, offset + 2);
    node.type = read16(block, offset + 4);
    node.key.clear();
    size_t pos = offset + 6;
    bool terminated = false;
    while (pos + 2 <= node.end) {
        const char16_t c = read16(block, pos);
        pos += 2;
        if (c == 0) {
            terminated = true;
            break;
        }
        node.key.push_back(c);
    }
    if (!terminated)
        return false;
    const size_t valueBytes = node.type == 1 ? node.valueLength * sizeof(char16_t) : node.valueLength;
    node.valueOffset = valueBytes ? align4(pos) : pos;
    if (node.valueOffset + valueBytes > node.end)
        return false;
    node.childrenOffset = align4(node.valueOffset + valueBytes);
    return true;
}

bool findChild(const uint8_t *block, const NodeView &parent, const QString &key, NodeView &child)
{
    size_t offset = parent.childrenOffset;
    while (offset < parent.end) {
        if (!readNode(block, offset, parent.end, child))
            return false;
        if (kplatform::toQString(child.key).compare(key, Qt::CaseInsensitive) == 0)
            return true;
        offset = align4(child.end);
    }
    return false;
}

} // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle)
        *lpdwHandle = 0;
    std::vector<uint8_t> block;
    if (!versionBlockOf(lptstrFilename, block))
        return 0;
    return static_cast<DWORD>(block.size());
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<uint8_t> block;
    if (!versionBlockOf(lptstrFilename, block))
        return FALSE;
    if (dwLen < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, block.data(), block.size());
    return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen)
{
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto *block = static_cast<const uint8_t *>(pBlock);
    NodeView node;
    if (!readNode(block, 0, read16(block, 0), node)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    QString path = kplatform::toQString(lpSubBlock);
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QString &key : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        NodeView child;
        if (!findChild(block, node, key, child)) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        node = child;
    }
    *lplpBuffer = const_cast<uint8_t *>(block + node.valueOffset);
    if (puLen)
        *puLen = node.valueLength;
    return TRUE;
}
