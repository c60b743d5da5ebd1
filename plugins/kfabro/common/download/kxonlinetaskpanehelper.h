// The base of the online task-pane helpers of the word processor, the
// presentation program and the spreadsheet: one interface over the three
// object models for the task pane, with the operations that are the same in
// every application. Each application's helper derives from it.
// Thread-safety: the UI thread.
#pragma once

#include <QObject>
#include <QString>

class IKDocument;

class KxOnlineTaskPaneHelper : public QObject
{
    Q_OBJECT
public:
    ~KxOnlineTaskPaneHelper() override;

    // Whether the document came from the resource service: its named value
    // "VMODownloadKey" is a non-empty text. False here and without document.
    virtual bool hasDownloadKey(IKDocument *document);
    // The document's current text into `text`: 0, or a non-zero code with
    // `text` untouched. 1 here.
    virtual int getText(IKDocument *document, QString *text);
    // Inserts `text` at the selection in one undo step: 0, or a non-zero
    // code. 1 here.
    virtual int insertText(IKDocument *document, const QString &text, bool &keepSelected,
                           const QString &fontName, const QString &secondFontName);
    // Whether exactly one shape is selected in the view of the current main
    // window and its name, up to its first "_" (all of it without one), is
    // "normalMask"; false without main window, view, selection or shapes.
    virtual bool isSelectionMask();
    // createUniqueTempFolder().
    virtual QString createUniqueTempDir();

protected:
    KxOnlineTaskPaneHelper() = default;
};

// A new folder below QDir::tempPath named by a fresh UUID without braces,
// made private to the user (mode 0700), with native separators; empty when
// it cannot be made. The one folder rule of the task pane and the resource
// utilities.
QString createUniqueTempFolder();
