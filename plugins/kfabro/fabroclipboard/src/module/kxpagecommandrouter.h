// The page-command router: where the listener's window hands the pages'
// decoded commands and the host's message 6. Each command goes to the one
// receiver the protocol names for it: the module (page windows, enabling),
// the cloud proxy, or the history manager, as the module holds them when the
// command comes; a command whose receiver is gone is dropped.
//
// Thread-safety: the user-interface thread, inside the window procedure.
#pragma once

#include "ikxpagecommandreceiver.h"

namespace clpbrd {

class KClpBrdModule;

class KxPageCommandRouter : public IKxPageCommandReceiver
{
public:
    // The module owns the router and outlives it.
    explicit KxPageCommandRouter(KClpBrdModule &module);

    bool isSuspended() const override;
    void onPageCommand(ULONG_PTR command, const PageCommandArgument &argument, HWND window) override;
    void onHostMessage(int request) override;

private:
    KClpBrdModule &m_module;
};

} // namespace clpbrd
