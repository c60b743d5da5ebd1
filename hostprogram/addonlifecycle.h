// The add-on's life in the session, as the suite lives it: loaded and started
// through its entry when the suite starts, unloaded when the suite quits. Both
// are steps of the transcript with their checks.
//
// Thread-safety: the user-interface thread only.
#pragma once

#include "hostsession.h"
#include "moduleloader.h"
#include "transcriptprinter.h"

class AddOnLifecycle
{
public:
    // The request the host starts the add-on with: take up what is on the
    // clipboard now (once per process).
    static const int kStartRequest = 2;

    AddOnLifecycle(HostSession &session, ModuleLoader &loader, TranscriptPrinter &out);

    // Loads the module, calls AcceptHostMessage with the suite's command line and
    // checks that the add-on came up: its listener window "FabroClipboardWnd",
    // "startUp" at the task pane, page message 54 at the page. False when any of
    // that did not happen.
    bool start(const QString &modulePath);
    // Unloads the module (after the application's event loop has ended) and
    // checks that the dynamic linker let it go.
    bool stop();

private:
    HostSession &m_session;
    ModuleLoader &m_loader;
    TranscriptPrinter &m_out;
};
