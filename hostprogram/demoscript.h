// The demonstration: a scripted session between starting and quitting the
// add-on. Copies from the suite's programs (plain text, HTML with a picture, a
// table, a picture), from "notepad.exe" and from a password manager; then the
// history as a page lists it, a search, a collected item filed into a folder
// and tagged, and an older item pasted into the document the user came from.
// Every step says what the add-on should do and checks that it did; the script
// stops at the first step that did not, since the later ones build on it.
//
// It can run again on the same profile: what it copied before is then a known
// item, and the folder of an earlier run is used again.
//
// Thread-safety: the user-interface thread, from its event loop.
#pragma once

#include "hostdriver.h"

class DemoScript
{
public:
    DemoScript(HostSession &session, TranscriptPrinter &out, const QString &profileTempDir);

    // True when every step did what the transcript says.
    bool run();

    // The texts of the demonstration's copies.
    static QString plainText();
    static QString notepadText();
    static QString secretText();
    static QString folderName();
    static QString tagName();

private:
    struct Copied
    {
        QString name; // as the transcript calls it
        QString md5;
        QString program;
        int typeBit = 0; // the kind the history must keep it as
    };

    bool showEarlierHistory();
    bool copySuiteItem(const QString &name, const SuiteProgram &program, const clipboardcontent::Formats &formats,
                       const QString &what, int typeBit);
    bool copyNotCaptured(const SuiteProgram &program, const clipboardcontent::Formats &formats, const QString &what,
                         const QString &why);
    bool listHistory();
    bool search();
    bool collect();
    bool makeFolder();
    bool fileIntoFolder();
    bool tag();
    bool pasteOlderItem();
    bool checkFinalHistory();

    const Copied *copied(const QString &name) const;
    static const HistoryRow *rowOf(const QList<HistoryRow> &rows, const QString &md5);
    QString logoPath() const;

    HostSession &m_session;
    TranscriptPrinter &m_out;
    HostDriver m_driver;
    QString m_tempDir;
    QList<Copied> m_copied;
    QList<HistoryRow> m_history; // as listed after the copies
    QString m_folderId;
};
