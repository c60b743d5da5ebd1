// The receiver of the clipboard listener (KxMultiClipListener): the history
// manager implements it.
#pragma once

#include <QtPlugin>

namespace clpbrd {

class INotifyMultiClipbrdDataChanged
{
public:
    virtual ~INotifyMultiClipbrdDataChanged() = default;

    // Handles the clipboard content of this moment (not of the moment the change
    // was queued). Runs on the listener's worker thread, one change at a time
    // under the process-wide processing mutex; a change that comes meanwhile
    // marks the capture state overtaken (KxClipboardState).
    virtual void notifyClipbrdDataChanged() = 0;
    // The receiver deletes itself. Called once, on the user-interface thread,
    // after it has left the listener and no notifyClipbrdDataChanged runs or
    // will run any more.
    virtual void release() = 0;
};

} // namespace clpbrd

Q_DECLARE_INTERFACE(clpbrd::INotifyMultiClipbrdDataChanged, "clpbrd.INotifyMultiClipbrdDataChanged")
