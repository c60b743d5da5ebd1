// A page's WM_COPYDATA command as the running add-on takes it: the module is
// started once in the process, and each input is sent to its listener window
// ("FabroClipboardWnd") as a page sends it. The first byte picks the command,
// the rest is the payload; the commands' queued work runs before the next
// input. The history the commands change persists from input to input, and
// command 7 empties it again.
//
// Left to the decode-level target (pagecommand): the pastes (8, 34), which
// press keys in other windows, and the cloud commands (15, 19-22, 24, 28),
// which start transfers.
#include "fuzzsupport.h"

#include "kclpbrdmodule.h"
#include "kxmulticliplistener.h"

#include <kcoreapplication.h>
#include <kplatform/control.h>

#include <windows.h>

#include <cstdlib>

namespace {

bool isSentCommand(int command)
{
    switch (command) {
    case 8:
    case 34:
    case 15:
    case 19:
    case 20:
    case 21:
    case 22:
    case 24:
    case 28:
        return false;
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv, fuzzsupport::Widgets);
    new KCoreApplication;
    clpbrd::KClpBrdModule::instance()->start();
    if (!clpbrd::KxMultiClipListener::instance() || !clpbrd::KxMultiClipListener::instance()->window())
        abort();
    // The module ends before the session and the leak check at exit, as when
    // the host unloads it.
    std::atexit([] {
        clpbrd::KClpBrdModule::destroyInstance();
        fuzzsupport::drainEvents();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || !isSentCommand(data[0]))
        return 0;
    COPYDATASTRUCT copy{};
    copy.dwData = data[0];
    copy.cbData = static_cast<DWORD>(size - 1);
    copy.lpData = const_cast<uint8_t *>(data + 1);
    SendMessageW(clpbrd::KxMultiClipListener::instance()->window(), WM_COPYDATA, 0,
                 reinterpret_cast<LPARAM>(&copy));
    fuzzsupport::drainEvents();
    return 0;
}
