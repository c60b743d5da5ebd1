// The host's login changes, typed: `onChange` runs on `receiver`'s thread
// after every login change the login manager reports, for as long as
// `receiver` lives, in the order the connections were made. False when the
// login manager has nobody to hear from (no account service, no client).
//
// The login manager names its receiver's slot; this is the one place of the
// add-on that does, so that no class of ours is called by name.
//
// Thread-safety: call on `receiver`'s thread.
#pragma once

#include <QObject>

#include <functional>

namespace clpbrd {

bool connectLoginStatusChanged(QObject *receiver, std::function<void()> onChange);

} // namespace clpbrd
