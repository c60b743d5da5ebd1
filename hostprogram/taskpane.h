// The suite's online task pane of a program, as the add-on finds it: a message
// window of class "{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}" titled
// "__KONLINETASKPANE_WINDOW__". The add-on greets it with "startUp" when it
// starts and then counts it among the windows it notifies.
//
// Thread-safety: any thread.
#pragma once

#include "recordingwindow.h"

#include <QVariantHash>

class TaskPane
{
public:
    explicit TaskPane(kplatform::control::SimulatedApplication &program);

    HWND window() const { return m_window.handle(); }
    // The hashes that came with data word 2 (a QDataStream of a QVariant holding
    // a QVariantHash, as the add-on writes them), oldest first.
    QList<QVariantHash> actions() const;
    // How many of them were {"action": "startUp"}.
    int startUpCount() const;

    static QVariantHash decodeAction(const QByteArray &bytes);

private:
    RecordingWindow m_window;
};
