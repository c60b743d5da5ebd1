// The host program's hover mode: a page of ours in the host's web view, inside
// a main window with a document open, asks the script object for the preview
// of the picture under the pointer; the popup opens beside the page and hides
// on a click outside it. On a screen the user moves the pointer; offscreen the
// host moves it, saves the popup's grab and clicks beside it.
#pragma once

#include "transcriptprinter.h"

#include <QString>

class HoverPreviewSession
{
public:
    HoverPreviewSession(TranscriptPrinter &out, const QString &grabPath) : m_out(out), m_grabPath(grabPath) {}
    // Offscreen: runs the hover, the grab and the outside click and says
    // whether each did what it should. On a screen: runs until the window is
    // closed. Needs the host session's core application.
    bool run(int timeoutMs = 30000);

private:
    TranscriptPrinter &m_out;
    QString m_grabPath;
};
