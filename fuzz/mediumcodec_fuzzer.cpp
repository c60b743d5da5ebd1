// A data file's bytes as the storage-medium codecs turn them back into a
// clipboard medium: the first byte picks the TYMED (each registered kind and
// values without a codec), the rest are the bytes. A medium that was made is
// serialised again, as a capture of the restored clipboard does, and released.
#include "fuzzsupport.h"

#include "mediumcodecregistry.h"

#include <objidl.h>
#include <windows.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    CoInitialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const int kKinds[] = {TYMED_HGLOBAL, TYMED_FILE,  TYMED_ISTREAM, TYMED_ISTORAGE,
                                 TYMED_GDI,     TYMED_MFPICT, TYMED_ENHMF,  TYMED_NULL};
    const int tymed = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    const QByteArray bytes = fuzzsupport::bytesOf(data + 1, size - 1);
    clpbrd::MediumDeserialiser deserialiser = clpbrd::mediumDeserialiser(tymed);
    if (!deserialiser)
        return 0;
    STGMEDIUM medium{};
    if (!deserialiser(bytes, medium))
        return 0;
    QByteArray again;
    if (clpbrd::MediumSerialiser serialiser = clpbrd::mediumSerialiser(tymed))
        serialiser(nullptr, medium, again);
    ReleaseStgMedium(&medium);
    // What the serialiser copied aside (a storage's compound file) goes again.
    clpbrd::removeStoredCopy(tymed, again);
    return 0;
}
