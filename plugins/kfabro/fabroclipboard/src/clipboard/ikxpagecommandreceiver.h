// What the clipboard listener's window hands on besides clipboard changes: the
// pages' commands, decoded by the protocol's table (kxpageprotocol.h), and the
// host's message 6 of a second start. The module's page-command router
// implements it and gives it to the listener when the module starts; without
// one the window drops both, and never counts as suspended.
//
// Thread-safety: every call comes on the user-interface thread, from the
// window procedure; a command's handler runs before the sender's SendMessage
// returns.
#pragma once

#include "kxpageprotocol.h"

#include <windows.h>

namespace clpbrd {

class IKxPageCommandReceiver
{
public:
    virtual ~IKxPageCommandReceiver() = default;

    // While true the window carries out only commands 3 and 4 and queues no
    // clipboard change.
    virtual bool isSuspended() const = 0;
    // A command of the table with its payload decoded; `window` is the
    // message's word parameter (the sender's window, or the window to paste
    // into).
    virtual void onPageCommand(ULONG_PTR command, const PageCommandArgument &argument, HWND window) = 0;
    // The host's message 6; `request` is its word parameter.
    virtual void onHostMessage(int request) = 0;
};

} // namespace clpbrd
