// A second real process for the file-mapping tests. Arguments: the mapping
// name and a command:
//   read <count>          prints the first <count> bytes of the named mapping
//   write <text>          writes <text> at the start of the named mapping
//   hold <file> <size> <text>
//                         creates (or joins) the mapping of <file>, prints
//                         "created" or "joined", writes <text>, prints "ready"
//                         and keeps the mapping until its input ends
// A failure prints "error <code>" and exits with 1.
#include <windows.h>

#include <QString>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

std::u16string wide(const char *text)
{
    return QString::fromLocal8Bit(text).toStdU16String();
}

int fail()
{
    std::printf("error %u\n", GetLastError());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const std::u16string name = wide(argv[1]);
    const std::string command = argv[2];
    if (command == "hold" && argc >= 6) {
        const std::u16string path = wide(argv[3]);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return fail();
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(std::stoul(argv[4])), name.c_str());
        if (!mapping)
            return fail();
        std::printf("%s\n", GetLastError() == ERROR_ALREADY_EXISTS ? "joined" : "created");
        char *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!view)
            return fail();
        std::memcpy(view, argv[5], std::strlen(argv[5]));
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        CloseHandle(file);
        return 0;
    }
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (!mapping)
        return fail();
    char *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return fail();
    if (command == "read")
        std::printf("%.*s\n", std::stoi(argv[3]), view);
    else if (command == "write")
        std::memcpy(view, argv[3], std::strlen(argv[3]));
    else
        return 2;
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}
