// The "Varnex Data Descriptor" record stream: read for the descriptor's kind,
// and, put on the clipboard under its format, by the copied-cells limit check
// of the change filter.
#include "fuzzsupport.h"

#include "ddrstreamtool.h"
#include "kxclipboardformats.h"
#include "kxmulticlipboardchangefilter.h"

#include <kplatform/control.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

bool putOnClipboard(const QByteArray &bytes)
{
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes.size()));
    bool placed = false;
    if (block) {
        if (void *target = GlobalLock(block)) {
            if (!bytes.isEmpty())
                memcpy(target, bytes.constData(), static_cast<size_t>(bytes.size()));
            GlobalUnlock(block);
            placed = SetClipboardData(clpbrd::cfVarnexDataDescriptor, block) != nullptr;
        }
        if (!placed)
            GlobalFree(block);
    }
    CloseClipboard();
    return placed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    CoInitialize(nullptr);
    // The last input's block stays on the clipboard until the session ends, as
    // it would on a desktop; end the session before the leak check at exit. The
    // clipboard and the memory table are made first, so that they outlive it.
    putOnClipboard(QByteArray("made"));
    std::atexit([] { kplatform::control::resetSession(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    clpbrd::descriptorKind(bytes);
    if (putOnClipboard(bytes))
        clpbrd::isOverLimit();
    return 0;
}
