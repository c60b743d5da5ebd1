/*
 * Reads console lines on a worker thread and carries them out as commands on the user-interface
 * thread. handleLine() has parse() turn the text into a ShellCommand, which checks it without
 * touching the session, and execute() then passes it to the HostDriver and prints the outcome. The
 * reader stays blocked meanwhile, so the next line is read only when the last one is finished.
 * Commands that name a row go through itemRow(), which looks the number up in the driver's last
 * answered list. start() needs the application's event loop to run afterwards, because lines
 * arrive there as posted calls.
 */
#include "hostshell.h"

#include <QColor>
#include <QCoreApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QThread>

#include <iostream>
#include <string>

namespace {

// A person waits this long for the add-on to report a copy before being told
// it took none.
const int kShellCaptureWaitMs = 3000;

QImage pictureOf(const QColor &colour)
{
    QImage image(96, 64, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the white fill must come before the drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(8, 8, 80, 48);
    return image;
}

// The first word of `text` and the rest, trimmed.
QPair<QString, QString> splitWord(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only the first blank counts, and blanks inside the rest are kept: "file 3 My  folder" gives
    // "file" and "3 My  folder". This lets names and texts hold spaces.
    const int blank = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (blank < 0)
        return {trimmed, QString()};
    return {trimmed.left(blank), trimmed.mid(blank).trimmed()};
}

// Accepts whole numbers from 1 up; "", "0", "-2", "3x" and numbers too large for an int are
// refused. `row` is written only on success. The upper end cannot be checked here, since parsing
// knows nothing of the list; itemRow() does that.
bool rowNumber(const QString &text, int *row, QString *error)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1) {
        *error = text.isEmpty() ? QStringLiteral("a row number is missing")
                                : QStringLiteral("\"%1\" is not a row number (1, 2, ...)").arg(text);
        return false;
    }
    *row = value;
    return true;
}

QString programNames()
{
    QStringList names;
    for (const SuiteProgram &program : SuiteApplications::programs())
        names << program.name;
    return names.join(QStringLiteral(", "));
}

} // namespace

HostShell::HostShell(HostSession &session, TranscriptPrinter &out, QTextStream &console)
    : m_session(session), m_out(out), m_console(console), m_driver(session, out)
{
}

HostShell::~HostShell()
{
    // The thread's function uses this object, so it has to finish before the members are
    // destroyed. After a "quit" it ends by itself, because handleLine() gave it false. There is no
    // thread when start() was not called.
    if (m_reader)
        m_reader->wait();
}

QString HostShell::helpText()
{
    return QStringLiteral(
               "Commands:\n"
               "  copy PROGRAM text TEXT        copy a text in a program\n"
               "  copy PROGRAM html HTML        copy an HTML fragment, with its plain text\n"
               "  copy PROGRAM image [COLOUR]   copy a picture (a colour name such as red)\n"
               "  copy PROGRAM files PATH...    copy a list of files\n"
               "  list [TEXT]                   list the history, or search it for TEXT\n"
               "  paste N                       paste item N of the last list into the zolq.exe document\n"
               "  collect N                     collect item N into the favourites\n"
               "  folder NAME                   make a folder\n"
               "  file N FOLDER                 file item N in the folder named FOLDER\n"
               "  tag N TAG                     add the tag TAG to item N\n"
               "  delete N                      delete item N\n"
               "  help                          this text\n"
               "  quit                          leave; the history stays in the profile\n"
               "Programs: %1 (zolq, qir and vyp are the suite's; lockbox is a password manager).")
        .arg(programNames());
}

// Takes words off the front of the line one after the other and checks each before going on.
// `error` is set only when the result is null, so callers must test the result and not the text.
std::optional<ShellCommand> HostShell::parse(const QString &line, QString *error)
{
    ShellCommand command;
    const auto [word, rest] = splitWord(line);
    const QString verb = word.toLower();
    // A blank line is a valid command of kind Empty, so pressing Enter just brings the prompt back
    // without a message.
    if (verb.isEmpty())
        return command;
    // Refuses trailing words, so that "quit 3" gets a message and does not end the session.
    auto withoutArgument = [&](ShellCommand::Kind kind) -> std::optional<ShellCommand> {
        if (!rest.isEmpty()) {
            *error = QStringLiteral("%1 takes nothing after it").arg(verb);
            return std::nullopt;
        }
        command.kind = kind;
        return command;
    };
    if (verb == QLatin1String("help"))
        return withoutArgument(ShellCommand::Help);
    if (verb == QLatin1String("quit"))
        return withoutArgument(ShellCommand::Quit);
    if (verb == QLatin1String("list")) {
        command.kind = ShellCommand::List;
        // The rest may be empty here: a plain "list" then asks for the whole history instead of a
        // search.
        command.argument = rest;
        return command;
    }
    if (verb == QLatin1String("folder")) {
        if (rest.isEmpty()) {
            *error = QStringLiteral("folder needs a name: folder NAME");
            return std::nullopt;
        }
        command.kind = ShellCommand::Folder;
        command.argument = rest;
        return command;
    }
    // The commands that begin with a row number share one parsing path. The third column does two
    // jobs: it says whether text must follow the number, and it names that text in the usage
    // message.
    const struct
    {
        const char *verb;
        ShellCommand::Kind kind;
        const char *argument; // what follows the row number, or null for nothing
    } rowCommands[] = {{"paste", ShellCommand::Paste, nullptr}, {"collect", ShellCommand::Collect, nullptr},
                       {"delete", ShellCommand::Delete, nullptr}, {"file", ShellCommand::File, "FOLDER"},
                       {"tag", ShellCommand::Tag, "TAG"}};
    for (const auto &rowCommand : rowCommands) {
        if (verb != QLatin1String(rowCommand.verb))
            continue;
        const QString usage = rowCommand.argument
                                  ? QStringLiteral("%1 N %2").arg(verb, QLatin1String(rowCommand.argument))
                                  : QStringLiteral("%1 N").arg(verb);
        const auto [number, argument] = splitWord(rest);
        // The usage is appended to the message rowNumber() left, so "paste x" is answered with:
        // "x" is not a row number (1, 2, ...): paste N.
        if (!rowNumber(number, &command.row, error)) {
            *error += QStringLiteral(": ") + usage;
            return std::nullopt;
        }
        if (!rowCommand.argument && !argument.isEmpty()) {
            *error = QStringLiteral("%1 takes only a row number: %2").arg(verb, usage);
            return std::nullopt;
        }
        // For "file 3" this gives "file needs a folder: file N FOLDER".
        if (rowCommand.argument && argument.isEmpty()) {
            *error = QStringLiteral("%1 needs a %2: %3")
                         .arg(verb, QString::fromLatin1(rowCommand.argument).toLower(), usage);
            return std::nullopt;
        }
        // The add-on keeps an item's tags as one text joined by ";".
        if (rowCommand.kind == ShellCommand::Tag && argument.contains(QLatin1Char(';'))) {
            *error = QStringLiteral("a tag cannot hold \";\"");
            return std::nullopt;
        }
        command.kind = rowCommand.kind;
        command.argument = argument;
        return command;
    }
    // The other verbs have returned by now, so what is left is "copy" or unknown. The message
    // quotes `word`, as typed, and not the lower-case verb.
    if (verb != QLatin1String("copy")) {
        *error = QStringLiteral("unknown command \"%1\" (help lists the commands)").arg(word);
        return std::nullopt;
    }
    const auto [programName, afterProgram] = splitWord(rest);
    const QString usage = QStringLiteral("copy PROGRAM text|html|image|files ...");
    if (programName.isEmpty()) {
        *error = QStringLiteral("copy needs a program and what to copy: ") + usage;
        return std::nullopt;
    }
    // An unknown name is turned into a message here, which is why copy() can dereference the
    // program without a test of its own.
    command.program = SuiteApplications::findProgram(programName);
    if (!command.program) {
        *error = QStringLiteral("there is no program \"%1\"; the programs are %2").arg(programName, programNames());
        return std::nullopt;
    }
    const auto [content, data] = splitWord(afterProgram);
    // Only the content kind is made lower-case; the data keeps its case, since it may be a text or
    // a path.
    command.content = content.toLower();
    command.argument = data;
    command.kind = ShellCommand::Copy;
    // A picture is the one kind whose data may be missing; copy() then picks the colour. A given
    // colour is checked here, so pictureOf() gets a valid one.
    if (command.content == QLatin1String("image")) {
        if (!data.isEmpty() && !QColor::isValidColor(data)) {
            *error = QStringLiteral("\"%1\" is not a colour name (red, steelblue, #80c0ff, ...)").arg(data);
            return std::nullopt;
        }
        return command;
    }
    // From here on the content is one of the four known words. The last branch of copy() relies on
    // this, as it takes whatever is not text, html or image for a list of files.
    if (command.content != QLatin1String("text") && command.content != QLatin1String("html") &&
        command.content != QLatin1String("files")) {
        *error = content.isEmpty() ? QStringLiteral("copy needs what to copy: ") + usage
                                   : QStringLiteral("cannot copy \"%1\": ").arg(content) + usage;
        return std::nullopt;
    }
    if (data.isEmpty()) {
        *error = QStringLiteral("copy %1 %2 needs %3").arg(command.program->name, command.content,
                                                          command.content == QLatin1String("files")
                                                              ? QStringLiteral("at least one path")
                                                              : QStringLiteral("something to copy"));
        return std::nullopt;
    }
    return command;
}

void HostShell::start()
{
    m_console << '\n' << QStringLiteral("Type help for the commands.") << '\n';
    prompt();
    // std::getline blocks until a line is there, which would stop the event loop, and the add-on
    // with it, if it ran on the user-interface thread.
    m_reader.reset(QThread::create([this] {
        std::string line;
        bool more = true;
        while (more && std::getline(std::cin, line)) {
            const QString text = QString::fromLocal8Bit(line.c_str());
            // The blocking connection runs handleLine() on this object's thread and holds the
            // reader until it returns, with the result stored in `more`. False ends the loop
            // before another read. The call would deadlock if made from the object's own thread.
            QMetaObject::invokeMethod(
                this, [this, text] { return handleLine(text); }, Qt::BlockingQueuedConnection, &more);
        }
        // `more` is still true only when getline failed, so a typed "quit" is not followed by a
        // second one. This call is queued and not blocking: the thread has nothing left to wait
        // for and can end at once.
        if (more) // the end of the input
            QMetaObject::invokeMethod(this, [this] { handleLine(QStringLiteral("quit")); }, Qt::QueuedConnection);
    }));
    m_reader->start();
}

// The result says whether to go on reading, not whether the command worked: a line with a mistake
// returns true as well.
bool HostShell::handleLine(const QString &line)
{
    QString error;
    const std::optional<ShellCommand> command = parse(line, &error);
    if (!command) {
        m_console << QStringLiteral("  ") << error << '\n';
        prompt();
        return true;
    }
    if (command->kind == ShellCommand::Quit) {
        m_console << '\n';
        m_console.flush();
        // quit() only asks the event loop to stop; the false returned next is what stops the
        // reader.
        QCoreApplication::quit();
        return false;
    }
    execute(*command);
    prompt();
    return true;
}

void HostShell::prompt()
{
    m_console << QStringLiteral("kfabro> ");
    // The prompt has no line end and the stream is buffered, so without the flush it could stay
    // unseen while the reader waits for input.
    m_console.flush();
}

// Works in two stages: the first switch finishes the commands that need no row, and the others
// fall out of it to have their row looked up once, in one place, before the second switch.
void HostShell::execute(const ShellCommand &command)
{
    switch (command.kind) {
    // handleLine() deals with Quit before it calls this method, so the case only completes the
    // switch.
    case ShellCommand::Empty:
    case ShellCommand::Quit:
        return;
    case ShellCommand::Help:
        m_console << helpText() << '\n';
        return;
    case ShellCommand::Copy:
        copy(command);
        return;
    case ShellCommand::List:
        list(command.argument);
        return;
    case ShellCommand::Folder: {
        // There are three outcomes to tell apart: no answer within the wait, an answer whose
        // "state" is true, and a refusal that carries its reason in "error".
        const std::optional<QVariantMap> answer = m_driver.addFolder(command.argument);
        if (!answer)
            m_out.line(QStringLiteral("no answer from the add-on"));
        else if (answer->value(QStringLiteral("state")).toBool())
            m_out.line(QStringLiteral("folder \"%1\" made").arg(command.argument));
        else
            m_out.line(QStringLiteral("the add-on did not make the folder: %1")
                           .arg(answer->value(QStringLiteral("error")).toString()));
        return;
    }
    default:
        break;
    }

    // The pointer leads into the driver's last list and must not be kept beyond this command,
    // since a newly answered list replaces those rows. The md5 is taken as a value for the calls
    // below.
    const HistoryRow *row = itemRow(command.row);
    if (!row)
        return;
    const QString md5 = row->md5;
    switch (command.kind) {
    case ShellCommand::Paste: {
        const std::optional<QString> pasted = m_driver.paste(md5);
        if (!pasted) {
            const HostDriver::MissedPaste missed = m_driver.lastMissedPaste();
            // A null paste has two causes. Either the key press did not arrive, or it did and the
            // clipboard offered no text format the editor takes, as with a picture; in that case
            // the offered formats are shown.
            if (!missed.keysReachedEditor) {
                m_out.line(QStringLiteral("the editor got no paste"));
                return;
            }
            m_out.line(QStringLiteral("Ctrl+V reached the editor, which holds text only: it took nothing"));
            const QString kind = row->type ? HistoryView::typeName(row->type) : QStringLiteral("item");
            m_out.line(QStringLiteral("the %1's formats are on the clipboard: %2")
                           .arg(kind, missed.clipboardFormats.join(QStringLiteral(", "))));
            return;
        }
        m_out.line(QStringLiteral("pasted \"%1\"").arg(TranscriptPrinter::shortened(*pasted, 80)));
        m_out.line(QStringLiteral("the editor now holds \"%1\"").arg(TranscriptPrinter::shortened(m_driver.editorText(), 80)));
        return;
    }
    case ShellCommand::Collect: {
        // This goes by the row as it was last listed, and no request is sent for an item already
        // marked there.
        if (row->favorite) {
            m_out.line(QStringLiteral("row %1 is collected already").arg(command.row));
            return;
        }
        const std::optional<QVariantMap> answer = m_driver.collect(md5, true);
        m_out.line(!answer ? QStringLiteral("no answer from the add-on")
                           : QStringLiteral("collect: %1").arg(answer->value(QStringLiteral("result")).toString()));
        return;
    }
    case ShellCommand::Delete: {
        // No new list is requested after the deletion, so the numbers a person sees on the screen
        // are not shifted by this command.
        const std::optional<QVariantMap> answer = m_driver.deleteItem(md5);
        m_out.line(answer ? QStringLiteral("deleted") : QStringLiteral("no answer from the add-on"));
        return;
    }
    case ShellCommand::File: {
        const std::optional<QList<HostDriver::Folder>> folders = m_driver.folders();
        if (!folders) {
            m_out.line(QStringLiteral("no answer from the add-on"));
            return;
        }
        QString folderId;
        // A person types a name but the request needs an id. The comparison is exact, including
        // case, and if several folders share the name, the last one in the answer is used.
        for (const HostDriver::Folder &folder : *folders) {
            if (folder.name == command.argument)
                folderId = folder.id;
        }
        if (folderId.isEmpty()) {
            m_out.line(QStringLiteral("there is no folder \"%1\" (make it with: folder %1)").arg(command.argument));
            return;
        }
        const std::optional<QVariantMap> answer = m_driver.fileItem(md5, folderId);
        m_out.line(!answer ? QStringLiteral("no answer from the add-on")
                   : answer->value(QStringLiteral("data")).toBool() ? QStringLiteral("filed")
                                                                    : QStringLiteral("the add-on did not file it"));
        return;
    }
    case ShellCommand::Tag: {
        // The tag is announced on its own before the item gets it. Only a missing answer stops the
        // command; the content of the answer is not looked at.
        if (!m_driver.addTag(command.argument)) {
            m_out.line(QStringLiteral("no answer from the add-on"));
            return;
        }
        // The request carries the item's complete tag text, so the present tags are sent along
        // with the new one: "a", "b" and a new "c" become "a;b;c". A tag the item has already is
        // not added twice.
        QStringList tags = row->tags;
        if (!tags.contains(command.argument))
            tags << command.argument;
        const std::optional<QVariantMap> answer = m_driver.setItemTags(md5, tags.join(QLatin1Char(';')));
        m_out.line(!answer ? QStringLiteral("no answer from the add-on")
                   : answer->value(QStringLiteral("data")).toBool() ? QStringLiteral("tagged")
                                                                    : QStringLiteral("the add-on did not tag it"));
        return;
    }
    default:
        return;
    }
}

void HostShell::copy(const ShellCommand &command)
{
    clipboardcontent::Formats formats;
    if (command.content == QLatin1String("text")) {
        formats = clipboardcontent::text(command.argument);
    } else if (command.content == QLatin1String("html")) {
        // The plain text is derived from the markup, so that programs that take text only get
        // something too: "<b>Hi</b>" is offered as "Hi" beside the HTML.
        formats = clipboardcontent::html(command.argument,
                                         QTextDocumentFragment::fromHtml(command.argument).toPlainText());
    } else if (command.content == QLatin1String("image")) {
        const QString colour = command.argument.isEmpty() ? QStringLiteral("steelblue") : command.argument;
        formats = clipboardcontent::picture(pictureOf(QColor(colour)));
    } else {
        // Skipping empty parts keeps a run of blanks between two paths from becoming an empty
        // path.
        formats = clipboardcontent::files(command.argument.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    // Runs the event loop until the add-on reports or 3000 ms are over, shorter than the driver's
    // default of 10000 ms because a person is waiting at the prompt.
    const HostDriver::Capture capture = m_driver.copy(
        *command.program, formats,
        QStringLiteral("%1 \"%2\"").arg(command.content, TranscriptPrinter::shortened(command.argument, 60)),
        kShellCaptureWaitMs);
    switch (capture.outcome) {
    case HostDriver::Capture::NotCopied:
        m_out.line(QStringLiteral("%1 could not copy: the clipboard is not free").arg(command.program->exeName));
        return;
    case HostDriver::Capture::NotCaptured:
        m_out.line(QStringLiteral("not captured (the add-on reported nothing within %1 ms)").arg(kShellCaptureWaitMs));
        return;
    case HostDriver::Capture::NewItem:
        // The first eight characters of the md5 are shown, enough for a reader to tell items
        // apart.
        m_out.line(QStringLiteral("captured: new item %1").arg(capture.md5.left(8)));
        break;
    case HostDriver::Capture::KnownItem:
        m_out.line(QStringLiteral("captured: item %1, held already, is brought to the top").arg(capture.md5.left(8)));
        break;
    }
}

void HostShell::list(const QString &search)
{
    const std::optional<QList<HistoryRow>> rows = m_driver.list(search);
    // Without an answer `m_listed` keeps its value, so row numbers of an earlier list stay usable.
    if (!rows) {
        m_out.line(QStringLiteral("no answer from the add-on"));
        return;
    }
    // A search counts as a list too: after "list foo", "paste 1" means the first row found.
    m_listed = true;
    m_out.history(search.isEmpty() ? QStringLiteral("History") : QStringLiteral("Found \"%1\"").arg(search), *rows);
}

const HistoryRow *HostShell::itemRow(int row)
{
    // The list made here is also printed, so the person sees which rows the number was matched
    // with.
    if (!m_listed)
        list(QString());
    // Still false means that the request went unanswered; list() has already said so, and no
    // second message is needed.
    if (!m_listed)
        return nullptr;
    const QList<HistoryRow> &rows = m_driver.lastList();
    // Only the upper end is tested, because parse() lets no row below 1 through. An empty list
    // fails this test for any row and gets its own message.
    if (row > rows.size()) {
        m_out.line(rows.isEmpty() ? QStringLiteral("the history is empty")
                                  : QStringLiteral("there is no row %1 in the last list (1 to %2)").arg(row).arg(rows.size()));
        return nullptr;
    }
    // Rows are counted from 1 and the list from 0, so row 1 is index 0.
    const HistoryRow &found = rows.at(row - 1);
    // Folders take up numbers in the list like items do, but they are refused here because the
    // callers need an item's md5.
    if (found.isFolder) {
        m_out.line(QStringLiteral("row %1 is the folder \"%2\", not an item").arg(row).arg(found.text));
        return nullptr;
    }
    return &found;
}
