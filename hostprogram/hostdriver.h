// What a person or the demonstration does in the session, one operation each:
// copy in a program and see whether the add-on took the copy, and the page's
// commands (list, search, collect, folders, tags, delete, paste) with their
// answers. Each operation writes what was sent and what came back to the
// transcript; judging the outcome is the caller's.
//
// Thread-safety: the user-interface thread only; every wait runs its event loop.
#pragma once

#include "clipboardcontent.h"
#include "historyview.h"
#include "hostsession.h"
#include "transcriptprinter.h"

#include <optional>

class HostDriver
{
public:
    // How long a page waits for an answer, and for the add-on to report a capture.
    static const int kAnswerTimeoutMs = 5000;
    static const int kCaptureTimeoutMs = 10000;

    HostDriver(HostSession &session, TranscriptPrinter &out);

    struct Capture
    {
        enum Outcome
        {
            NotCopied,   // the program could not copy
            NewItem,     // page message 5
            KnownItem,   // page message 35: a copy the history holds already
            NotCaptured, // nothing within the wait
        };
        Outcome outcome = NotCaptured;
        QString md5;
        QString source;
        int storageState = 0;
    };
    // Copies in `program` (described to the reader as `what`) and waits up to
    // `waitMs` for the add-on's page message 5 or 35.
    Capture copy(const SuiteProgram &program, const clipboardcontent::Formats &formats, const QString &what,
                 int waitMs = kCaptureTimeoutMs);

    // Command 9; `search` becomes the query's "realtext". Null when unanswered.
    std::optional<QList<HistoryRow>> list(const QString &search = QString());
    // The rows of the last answered list.
    const QList<HistoryRow> &lastList() const { return m_lastList; }

    struct Folder
    {
        QString id;
        QString name;
        int count = 0;
    };
    // Command 46.
    std::optional<QList<Folder>> folders();
    // Command 42, 43, 25, 27: the answers.
    std::optional<QVariantMap> addFolder(const QString &name);
    std::optional<QVariantMap> fileItem(const QString &md5, const QString &folderId);
    std::optional<QVariantMap> addTag(const QString &tag);
    std::optional<QVariantMap> setItemTags(const QString &md5, const QString &tags);
    // Command 10; the answer, after which message 13 (collected) or 14 follows.
    std::optional<QVariantMap> collect(const QString &md5, bool collect);
    // Command 6; the page message 6 that names the md5.
    std::optional<QVariantMap> deleteItem(const QString &md5);

    // Command 8 into the editor window; the text the editor took from the
    // clipboard, null when no paste came within the wait.
    std::optional<QString> paste(const QString &md5);
    // What the last paste that brought nothing came to: whether Ctrl+V reached
    // the editor (which then found none of its text formats on the clipboard),
    // and the names of the formats the clipboard offered then.
    struct MissedPaste
    {
        bool keysReachedEditor = false;
        QStringList clipboardFormats;
    };
    MissedPaste lastMissedPaste() const { return m_missedPaste; }
    // Everything pasted into the editor so far.
    QString editorText() const;
    QString editorName() const;

    // Page message 54 {"multiClipEnable": true} since index `from`, waiting for it.
    bool waitForEnabled(int from);

private:
    std::optional<QVariantMap> ask(int command, const QVariantMap &request, int answer);

    HostSession &m_session;
    TranscriptPrinter &m_out;
    QList<HistoryRow> m_lastList;
    MissedPaste m_missedPaste;
};
