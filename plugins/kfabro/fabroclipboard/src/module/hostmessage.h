// The host's call into the clipboard add-on (the module exports it as
// AcceptHostMessage, fabroclipboard.cpp).
#pragma once

#include <windows.h>

#include <QString>

namespace clpbrd {

// The host's call, on its user-interface thread, with its command line ("tr": the
// request number, "qc": base64 of its text). The first call of a desktop starts
// the add-on and hands it the request; later calls, in this process or another,
// find the running add-on's window and post the request to it (message 6,
// without the text). Always 100.
int acceptHostMessage(LPCWSTR commandLine);

// The request text of the command line's "qc" value: base64 of UTF-8 text,
// read up to its first NUL.
QString hostRequestText(const QString &value);

} // namespace clpbrd
