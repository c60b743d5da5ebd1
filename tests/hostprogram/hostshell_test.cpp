/*
 * Checks how the shell reads its command lines and answers them. Most cases go straight to
 * HostShell::parse, which returns either a command or nothing together with an error text, so they
 * need no session. The last test builds a whole shell on a session and reads its transcript, where
 * an answer must be followed by the prompt.
 */
#include "hostshell.h"

#include "testsupport.h"

#include <gtest/gtest.h>

TEST(HostShellParse, ReadsEachCommand)
{
    // The program is null where the command names none, and the row is 0 where it takes none,
    // since valid rows start at 1.
    const struct
    {
        const char *line;
        ShellCommand::Kind kind;
        const char *program;
        const char *content;
        const char *argument;
        int row;
    } cases[] = {
        {"", ShellCommand::Empty, nullptr, "", "", 0},
        {"   ", ShellCommand::Empty, nullptr, "", "", 0},
        {"help", ShellCommand::Help, nullptr, "", "", 0},
        {"QUIT", ShellCommand::Quit, nullptr, "", "", 0},
        {"copy zolq text Hello  world", ShellCommand::Copy, "zolq", "text", "Hello  world", 0},
        {"copy Notepad.exe text x", ShellCommand::Copy, "notepad", "text", "x", 0},
        {"copy qir html <b>bold</b> text", ShellCommand::Copy, "qir", "html", "<b>bold</b> text", 0},
        {"copy vyp image", ShellCommand::Copy, "vyp", "image", "", 0},
        {"copy vyp image red", ShellCommand::Copy, "vyp", "image", "red", 0},
        {"copy lockbox files /tmp/a /tmp/b", ShellCommand::Copy, "lockbox", "files", "/tmp/a /tmp/b", 0},
        {"list", ShellCommand::List, nullptr, "", "", 0},
        {"list revenue up", ShellCommand::List, nullptr, "", "revenue up", 0},
        {"paste 2", ShellCommand::Paste, nullptr, "", "", 2},
        {"collect 1", ShellCommand::Collect, nullptr, "", "", 1},
        {"delete 10", ShellCommand::Delete, nullptr, "", "", 10},
        {"folder Year end", ShellCommand::Folder, nullptr, "", "Year end", 0},
        {"file 3 Year end", ShellCommand::File, nullptr, "", "Year end", 3},
        {"tag 4 q3", ShellCommand::Tag, nullptr, "", "q3", 4},
    };
    // Traced with "copy zolq text Hello  world": the kind is Copy, the program zolq, the content
    // text, and the rest of the line is the argument with its two spaces kept. "QUIT" shows that
    // the case of a command does not matter, and "Notepad.exe" is found as notepad.
    for (const auto &c : cases) {
        QString error;
        const std::optional<ShellCommand> command = HostShell::parse(QString::fromUtf8(c.line), &error);
        ASSERT_TRUE(command.has_value()) << c.line << ": " << error.toStdString();
        EXPECT_EQ(command->kind, c.kind) << c.line;
        // No program on either side becomes an empty string, so a command without one compares
        // equal, and a program where none belongs is reported.
        EXPECT_EQ(command->program ? command->program->name : QString(), QString::fromUtf8(c.program ? c.program : ""))
            << c.line;
        EXPECT_EQ(command->content, QString::fromUtf8(c.content)) << c.line;
        EXPECT_EQ(command->argument, QString::fromUtf8(c.argument)) << c.line;
        EXPECT_EQ(command->row, c.row) << c.line;
    }
}

TEST(HostShellParse, SaysWhatIsWrongWithABadLine)
{
    // The messages quote the word that is wrong and mostly end with the command's form.
    // 99999999999999 is made of digits but does not fit in a 32-bit int, so it is refused like
    // "two" instead of wrapping to some other row.
    const struct
    {
        const char *line;
        const char *error;
    } cases[] = {
        {"frobnicate", "unknown command \"frobnicate\" (help lists the commands)"},
        {"help me", "help takes nothing after it"},
        {"paste", "a row number is missing: paste N"},
        {"paste two", "\"two\" is not a row number (1, 2, ...): paste N"},
        {"paste 0", "\"0\" is not a row number (1, 2, ...): paste N"},
        {"paste -1", "\"-1\" is not a row number (1, 2, ...): paste N"},
        {"paste 2 3", "paste takes only a row number: paste N"},
        {"delete 99999999999999", "\"99999999999999\" is not a row number (1, 2, ...): delete N"},
        {"file 2", "file needs a folder: file N FOLDER"},
        {"tag 2", "tag needs a tag: tag N TAG"},
        {"tag 2 a;b", "a tag cannot hold \";\""},
        {"folder", "folder needs a name: folder NAME"},
        {"copy", "copy needs a program and what to copy: copy PROGRAM text|html|image|files ..."},
        {"copy word text hi", "there is no program \"word\"; the programs are zolq, qir, vyp, notepad, lockbox"},
        {"copy zolq", "copy needs what to copy: copy PROGRAM text|html|image|files ..."},
        {"copy zolq sound x", "cannot copy \"sound\": copy PROGRAM text|html|image|files ..."},
        {"copy zolq text", "copy zolq text needs something to copy"},
        {"copy zolq files", "copy zolq files needs at least one path"},
        {"copy zolq image notacolour", "\"notacolour\" is not a colour name (red, steelblue, #80c0ff, ...)"},
    };
    for (const auto &c : cases) {
        QString error;
        // Nothing is returned for a bad line, so a caller cannot run a half-read command; the
        // error text is compared in full.
        EXPECT_FALSE(HostShell::parse(QString::fromUtf8(c.line), &error).has_value()) << c.line;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.line;
    }
}

TEST(HostShell, AnswersABadLineAndGivesThePromptBack)
{
    testsupport::TemporaryRoot root;
    HostSession session;
    QString transcript;
    QTextStream console(&transcript);
    TranscriptPrinter out(console);
    // The printer and the shell share one stream, so answers and prompts reach the transcript in
    // the order they were written.
    HostShell shell(session, out, console);
    // Both lines return true although neither does its work: the first fails in parsing, the
    // second finds no list to take a row from.
    EXPECT_TRUE(shell.handleLine(QStringLiteral("paste two")));
    EXPECT_TRUE(shell.handleLine(QStringLiteral("paste 1")));
    console.flush();
    EXPECT_TRUE(transcript.contains(QStringLiteral("  \"two\" is not a row number (1, 2, ...): paste N\nkfabro> ")))
        << transcript.toStdString();
    // Without the add-on the page's list goes unanswered, and no row is taken.
    EXPECT_TRUE(transcript.contains(QStringLiteral("no answer from the add-on\nkfabro> "))) << transcript.toStdString();
}
