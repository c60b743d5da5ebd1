// The host program's banner mode: the resource service's activity banner in a
// window of the host, fed by the activity configuration and the icon that a
// loopback https server of the host plays; the host closes it with a sent
// click and shows that it stays closed for its interval. Then the
// cloud-service dialog asks, and a sent click on "open and download" stores
// the user's choice. Every step is printed and checked.
#pragma once

#include "transcriptprinter.h"

class BannerSession
{
public:
    explicit BannerSession(TranscriptPrinter &out) : m_out(out) {}
    // Needs the host session (its signed-in account and core application).
    bool run(int timeoutMs = 20000);

private:
    TranscriptPrinter &m_out;
};
