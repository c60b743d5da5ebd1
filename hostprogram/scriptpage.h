// The host program's page mode: a page of ours in the host's web view calls
// the script interface; the transcript shows each call and each answer.
#pragma once

#include "transcriptprinter.h"

#include <QString>

class ScriptPageSession
{
public:
    explicit ScriptPageSession(TranscriptPrinter &out) : m_out(out) {}
    // Opens the page, runs until every call of the page has its answer (or
    // the time-out passes) and says whether each had one.
    bool run(int timeoutMs = 30000);

private:
    TranscriptPrinter &m_out;
};
