// The command line of the host's entry call as the add-on reads it: split and
// parsed (with and without a program), the request number, and the request
// text of "qc".
#include "fuzzsupport.h"

#include "hostmessage.h"
#include "khostcommandline.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The entry call receives UTF-16; odd inputs lose their last byte.
    const QString line = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), static_cast<int>(size / 2));
    for (bool hasProgram : {true, false}) {
        KHostCommandLine parser;
        parser.parse(line, hasProgram);
        parser.value(QStringLiteral("tr")).toInt(nullptr, 10);
        clpbrd::hostRequestText(parser.value(QStringLiteral("qc")));
        parser.remainder();
    }
    return 0;
}
