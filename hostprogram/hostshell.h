// The interactive prompt over a session: a person copies in the programs and
// drives the history with the page's commands, one line at a time.
//
//   copy PROGRAM text|html|image|files ...   list [TEXT]   paste N   collect N
//   folder NAME   file N FOLDER   tag N TAG   delete N   help   quit
//
// N is a row of the last list (a list is made first when there is none). A
// line that cannot be understood gets a message naming what is wrong, and the
// prompt comes back; end of input quits as "quit" does.
//
// Thread-safety: the user-interface thread. Lines are read on a thread of
// their own and handled, one at a time, from the user-interface thread's event
// loop, so the add-on keeps working while the prompt waits.
#pragma once

#include "hostdriver.h"

#include <QObject>
#include <QTextStream>

#include <memory>
#include <optional>

class QThread;

struct ShellCommand
{
    enum Kind
    {
        Empty,
        Help,
        Quit,
        Copy,
        List,
        Paste,
        Collect,
        Folder,
        File,
        Tag,
        Delete,
    };
    Kind kind = Empty;
    const SuiteProgram *program = nullptr; // copy
    QString content;                        // copy: "text", "html", "image" or "files"
    QString argument;                       // copy's data, list's search, folder, file's folder, tag
    int row = 0;                            // paste, collect, file, tag, delete
};

class HostShell : public QObject
{
    Q_OBJECT
public:
    HostShell(HostSession &session, TranscriptPrinter &out, QTextStream &console);
    ~HostShell() override;

    // One line as a command, or a message that says what is wrong with it.
    static std::optional<ShellCommand> parse(const QString &line, QString *error);
    static QString helpText();

    // Starts reading lines; the application quits after "quit" or the end of input.
    void start();
    // Handles one line; false when the session should end.
    bool handleLine(const QString &line);

private:
    void execute(const ShellCommand &command);
    void copy(const ShellCommand &command);
    void list(const QString &search);
    // The item row N of the last list (listing first when there is none); null
    // with a message when there is no such item.
    const HistoryRow *itemRow(int row);
    void prompt();

    HostSession &m_session;
    TranscriptPrinter &m_out;
    QTextStream &m_console;
    HostDriver m_driver;
    bool m_listed = false;
    std::unique_ptr<QThread> m_reader;
};
