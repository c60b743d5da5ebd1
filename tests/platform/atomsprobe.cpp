// Registers each argument as a clipboard format in a fresh process and prints
// the ids, one per line, for the test of deterministic ids.
#include <windows.h>

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::u16string name = QString::fromLocal8Bit(argv[i]).toStdU16String();
        std::printf("%u\n", RegisterClipboardFormatW(name.c_str()));
    }
    return 0;
}
