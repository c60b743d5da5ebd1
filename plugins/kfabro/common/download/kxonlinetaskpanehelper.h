// The base of the online task-pane helpers of the word processor, the
// presentation program and the spreadsheet: the operations that are the same
// in every application. Each application's helper derives from it.
// Thread-safety: the UI thread.
#pragma once

#include <QString>

class KxOnlineTaskPaneHelper
{
public:
    virtual ~KxOnlineTaskPaneHelper();

    // Whether exactly one shape is selected in the view of the current main
    // window and its name, up to its first "_" (all of it without one), is
    // "normalMask"; false without main window, view, selection or shapes.
    virtual bool isMaskShapeSelected();
    // A new folder below QDir::tempPath named by a fresh UUID without braces,
    // created, with native separators; empty when it cannot be created.
    virtual QString newTempFolder();

protected:
    KxOnlineTaskPaneHelper() = default;
};
