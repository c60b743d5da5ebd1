/*
 * Turns the events of a session into lines of text on a stream. Nearly all output goes through
 * write(), which merges neighbouring blank lines and flushes, so the other methods can ask for a
 * blank line without knowing what came before. Failed and missing results also raise a shared
 * problem count.
 */
#include "transcriptprinter.h"

namespace {

const QString kIndent = QStringLiteral("    ");

} // namespace

TranscriptPrinter::TranscriptPrinter(QTextStream &out) : m_out(out) {}

void TranscriptPrinter::write(const QString &text)
{
    // One blank line between parts, however they end and begin.
    if (text.isEmpty() && m_lastBlank)
        return;
    // This starts out false, so a step written first still gets a blank line above it.
    m_lastBlank = text.isEmpty();
    // Flushed line by line: a person watches the session as it goes.
    m_out << text << '\n';
    m_out.flush();
}

QString TranscriptPrinter::shortened(const QString &text, int width)
{
    QString flat = text;
    // Line breaks are made visible before measuring, so each counts as two characters in the width
    // and in the length shown.
    flat.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    if (flat.size() <= width)
        return flat;
    // At the default width, a text of 250 characters gives its first 100 followed by "... (250
    // characters)".
    return flat.left(width) + QStringLiteral("... (%1 characters)").arg(flat.size());
}

void TranscriptPrinter::heading(const QString &text)
{
    write(text);
}

void TranscriptPrinter::step(const QString &text)
{
    write(QString());
    write(QStringLiteral("[%1] %2").arg(++m_step).arg(text));
}

void TranscriptPrinter::line(const QString &text)
{
    write(kIndent + text);
}

void TranscriptPrinter::sent(int command, const QString &text)
{
    line(QStringLiteral("page -> command %1: %2").arg(command).arg(shortened(text)));
}

void TranscriptPrinter::received(int message, const QString &text)
{
    line(QStringLiteral("add-on -> page message %1: %2").arg(message).arg(shortened(text)));
}

void TranscriptPrinter::pass(const QString &what)
{
    line(QStringLiteral("ok       ") + what);
}

void TranscriptPrinter::fail(const QString &what)
{
    ++m_problems;
    line(QStringLiteral("FAILED   ") + what);
}

void TranscriptPrinter::missing(const QString &what)
{
    ++m_problems;
    line(QStringLiteral("MISSING  ") + what);
}

// Hands the condition back unchanged, so a caller can print a check and branch on it in one
// expression.
bool TranscriptPrinter::check(bool ok, const QString &what)
{
    if (ok)
        pass(what);
    else
        fail(what);
    return ok;
}

void TranscriptPrinter::history(const QString &title, const QList<HistoryRow> &rows)
{
    write(QString());
    write(QStringLiteral("%1 (%2 rows):").arg(title).arg(rows.size()));
    if (rows.isEmpty()) {
        write(QStringLiteral("  (empty)"));
    } else {
        // The table goes straight to the stream and not through write(), so it is the closing
        // blank line that flushes it.
        m_out << HistoryView::table(rows);
        m_lastBlank = false;
    }
    write(QString());
}

void TranscriptPrinter::blank()
{
    write(QString());
}
