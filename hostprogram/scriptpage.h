// The host program's page mode: a page of ours in the host's web view calls
// the add-on's script object (KFabroCommonJsApi): the remote configuration,
// the plug-in settings, the page's local storage, the skin's colours and the
// account's state. The transcript shows each call, each answer and each push.
#pragma once

#include "transcriptprinter.h"

#include <QString>

class ScriptPageSession
{
public:
    explicit ScriptPageSession(TranscriptPrinter &out) : m_out(out) {}
    // Opens the page, runs until every call of the page has its answer and
    // the account's state has been pushed (or the time-out passes) and says
    // whether all arrived. Needs the host session's core application.
    bool run(int timeoutMs = 30000);

private:
    TranscriptPrinter &m_out;
};
