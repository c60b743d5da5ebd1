// The host side of one session: the suite's core application with its
// services, the signed-in account, the suite's programs and the other programs
// of the desktop, the clipboard page of "zolq.exe" and its task pane. The host
// process itself stands for "zolq.exe" in the session, since the suite loads
// the add-on inside its programs.
//
// The session is made before the add-on is loaded and goes after it has been
// unloaded, as the suite's own objects outlive its add-ons.
//
// Thread-safety: the user-interface thread, which must run a QApplication.
#pragma once

#include "pageclient.h"
#include "suiteapplications.h"
#include "taskpane.h"

#include <khost/control.h>

#include <memory>

class KCoreApplication;

class HostSession
{
public:
    HostSession();
    ~HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // The account the session signs in, so that the add-on's favourites (which
    // belong to a user) can be used.
    static khost::control::AccountUser account();

    SuiteApplications &programs() { return *m_programs; }
    PageClient &page() { return *m_page; }
    TaskPane &taskPane() { return *m_taskPane; }
    // The window the page pastes into: the document of "zolq.exe", where the
    // user came from.
    kplatform::control::SimulatedApplication &editorProgram() { return m_programs->zolq(); }

private:
    std::unique_ptr<KCoreApplication> m_core;
    std::unique_ptr<SuiteApplications> m_programs;
    std::unique_ptr<CopyDataInbox> m_zolqInbox;
    std::unique_ptr<TaskPane> m_taskPane;
    std::unique_ptr<PageClient> m_page;
};
