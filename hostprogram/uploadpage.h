// The host program's upload mode: a page of ours in the host's web view
// uploads a picture of the user's own through the add-on's script object
// ("common.ugcresource") to the resource service's side played on the
// loopback address (ugcservices.h); the transcript shows the page's call, the
// progress and outcome pushed to it, and what the services then hold.
#pragma once

#include "transcriptprinter.h"

#include <QString>

class UgcUploadSession
{
public:
    // `folder`: where the picture to upload is made (the host profile).
    UgcUploadSession(TranscriptPrinter &out, const QString &folder) : m_out(out), m_folder(folder) {}
    // Runs the upload to its end (or the time-out) and says whether the file,
    // its thumbnail and the library record arrived. Needs the host session.
    bool run(int timeoutMs = 60000);

private:
    TranscriptPrinter &m_out;
    QString m_folder;
};
