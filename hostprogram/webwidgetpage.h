// The host program's webwidget mode: the add-on's plug-in page widget
// (KFabroCommonWebWidget) shows a page of ours. Callbacks sent before the
// page's script is ready wait and reach the page in order once it reports
// ready; a page that does not exist shows the host's error page. The
// transcript says each step.
#pragma once

#include "transcriptprinter.h"

class WebWidgetPageSession
{
public:
    explicit WebWidgetPageSession(TranscriptPrinter &out) : m_out(out) {}
    // Runs both pages (each within the time-out) and says whether every check held.
    // Needs the host session's core application.
    bool run(int timeoutMs = 30000);

private:
    TranscriptPrinter &m_out;
};
