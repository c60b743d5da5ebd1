// The transcript of a host session, for a person to read: numbered steps, what
// the page sent and what the add-on answered, the checks of the demonstration,
// the history as a table and the editor's text.
//
// A check that fails is written "FAILED" (the add-on did something other than
// the step says), one whose answer never came "MISSING" (the add-on did not
// answer or react at all in time). Tools that read the transcript rely on these
// two words, on "ok", and on the section lines "History ... (N rows):".
#pragma once

#include "historyview.h"

#include <QString>
#include <QTextStream>

class TranscriptPrinter
{
public:
    explicit TranscriptPrinter(QTextStream &out);

    void heading(const QString &text);
    // "[n] text", numbered from 1.
    void step(const QString &text);
    // An indented line of the current step.
    void line(const QString &text);
    void sent(int command, const QString &text);
    void received(int message, const QString &text);

    void pass(const QString &what);
    void fail(const QString &what);
    void missing(const QString &what);
    // pass or fail; returns `ok`.
    bool check(bool ok, const QString &what);

    // "title (N rows):" and the table (or "(empty)"), then a blank line.
    void history(const QString &title, const QList<HistoryRow> &rows);
    void blank();

    int problems() const { return m_problems; }
    int steps() const { return m_step; }

    // Long answers shown in one line: the first `width` characters and the full length.
    static QString shortened(const QString &text, int width = 100);

private:
    void write(const QString &text);

    QTextStream &m_out;
    int m_step = 0;
    int m_problems = 0;
    bool m_lastBlank = false;
};
