/*
 * Runs a scripted demonstration of the clipboard history: copies from several programs, then
 * listing, searching, collecting, filing, tagging and pasting, and a last look at the result. The
 * steps run in a fixed order and the first failing one ends the script, because later steps use
 * what earlier ones stored. Copies leave their md5 in a list under a name, the first full listing
 * is kept for the collect step, and the folder id is kept for filing and for the final check. The
 * profile may hold data from earlier runs, so several steps accept what is already there.
 */
#include "demoscript.h"

#include "eventloopwait.h"

#include <QPainter>
#include <QUrl>

namespace {

// Within this margin the add-on reports a copy it takes; a copy it leaves
// alone shows nothing.
const int kQuietMs = 2000;

// The suite's presentation program copies a small bar chart as a picture.
QImage chartPicture()
{
    QImage image(160, 90, QImage::Format_ARGB32);
    image.fill(QColor(250, 250, 245));
    QPainter painter(&image);
    const QColor colours[] = {QColor(46, 117, 182), QColor(84, 130, 53), QColor(191, 144, 0)};
    // The bars stand on the line y = 85. The first starts at x = 20 with its top at 45, the third
    // at x = 110 with its top at 10, so all three fit in 160 x 90.
    const int heights[] = {40, 62, 75};
    for (int i = 0; i < 3; ++i)
        painter.fillRect(20 + i * 45, 85 - heights[i], 30, heights[i], colours[i]);
    return image;
}

QImage logoPicture()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(200, 40, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 56, 56);
    return image;
}

// For the transcript only: cuts long text with a limit of 60, while comparisons elsewhere use the
// full text.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + TranscriptPrinter::shortened(text, 60) + QLatin1Char('"');
}

} // namespace

DemoScript::DemoScript(HostSession &session, TranscriptPrinter &out, const QString &profileTempDir)
    : m_session(session), m_out(out), m_driver(session, out), m_tempDir(profileTempDir)
{
}

// Has to contain "revenue", which search() looks for. The paste step and the final check compare
// the editor's text with this string, so all of them take it from here.
QString DemoScript::plainText()
{
    return QStringLiteral("Quarterly figures are final: revenue up 12 % on last year.");
}

// The final check looks for this text in the history, so it should not occur inside one of the
// texts that are meant to be kept.
QString DemoScript::notepadText()
{
    return QStringLiteral("Shopping list: milk, eggs, coffee");
}

QString DemoScript::secretText()
{
    return QStringLiteral("correct horse battery staple");
}

// The same name in each run, which lets makeFolder() find the folder that an earlier run made.
QString DemoScript::folderName()
{
    return QStringLiteral("Reports");
}

QString DemoScript::tagName()
{
    return QStringLiteral("q3");
}

QString DemoScript::logoPath() const
{
    return m_tempDir + QStringLiteral("/kfabrohost-logo.png");
}

bool DemoScript::run()
{
    // The results are dereferenced at once, so these five names must stay known to findProgram().
    const SuiteProgram &zolq = *SuiteApplications::findProgram(QStringLiteral("zolq"));
    const SuiteProgram &qir = *SuiteApplications::findProgram(QStringLiteral("qir"));
    const SuiteProgram &vyp = *SuiteApplications::findProgram(QStringLiteral("vyp"));
    const SuiteProgram &notepad = *SuiteApplications::findProgram(QStringLiteral("notepad"));
    const SuiteProgram &lockbox = *SuiteApplications::findProgram(QStringLiteral("lockbox"));

    // The HTML below refers to this file by its URL, so the file has to exist before the HTML is
    // copied.
    logoPicture().save(logoPath(), "PNG");
    const QString logoHtml = QStringLiteral("<p>Our <b>new logo</b> for the launch:</p><img src=\"%1\" width=\"64\" "
                                            "height=\"64\" alt=\"logo\">")
                                 .arg(QUrl::fromLocalFile(logoPath()).toString());
    const QList<QStringList> cells = {{QStringLiteral("Region"), QStringLiteral("Q3"), QStringLiteral("Q4")},
                                      {QStringLiteral("North"), QStringLiteral("120"), QStringLiteral("135")},
                                      {QStringLiteral("South"), QStringLiteral("98"), QStringLiteral("110")}};

    // The order is part of the script. The table must be copied before it is collected, filed and
    // tagged, the history listed before collect() looks at it, and the folder made before
    // something is filed in it. The lambdas capture locals by reference, which works because they
    // run before this method returns.
    const std::function<bool()> steps[] = {
        [&] { return showEarlierHistory(); },
        [&] {
            // The last argument is the type bit that listHistory() later expects in the item's
            // row; each of the four suite copies has its own. The first argument is the name by
            // which later steps look the item up, so it must match their spelling exactly.
            return copySuiteItem(QStringLiteral("the plain text"), zolq, clipboardcontent::text(plainText()),
                                 QStringLiteral("plain text ") + quoted(plainText()), 0x2);
        },
        [&] {
            return copySuiteItem(QStringLiteral("the HTML with a picture"), zolq,
                                 clipboardcontent::html(logoHtml, QStringLiteral("Our new logo for the launch:")),
                                 QStringLiteral("HTML with a picture ") + quoted(logoHtml), 0x1);
        },
        [&] {
            return copySuiteItem(QStringLiteral("the table"), qir, clipboardcontent::table(cells),
                                 QStringLiteral("a table of 3 x 3 cells (Region, Q3, Q4)"), 0x20);
        },
        [&] {
            return copySuiteItem(QStringLiteral("the picture"), vyp, clipboardcontent::picture(chartPicture()),
                                 QStringLiteral("a picture of a bar chart, 160 x 90 pixels"), 0x4);
        },
        [&] {
            // The text is valid and could be captured; what should keep it out is the program it
            // comes from.
            return copyNotCaptured(notepad, clipboardcontent::text(notepadText()),
                                   QStringLiteral("text ") + quoted(notepadText()),
                                   QStringLiteral("notepad.exe is not a program of the suite, and at capture level 1 "
                                                  "the add-on keeps only the suite's copies"));
        },
        [&] {
            return copyNotCaptured(lockbox, clipboardcontent::text(secretText()),
                                   QStringLiteral("a password, marked private (\"%1\")")
                                       .arg(QString::fromStdU16String(clipboardcontent::kExcludeFromMonitorFormatName)),
                                   QStringLiteral("a password manager's secret must never reach the history"));
        },
        [&] { return listHistory(); },
        [&] { return search(); },
        [&] { return collect(); },
        [&] { return makeFolder(); },
        [&] { return fileIntoFolder(); },
        [&] { return tag(); },
        [&] { return pasteOlderItem(); },
        [&] { return checkFinalHistory(); },
    };
    for (const auto &step : steps) {
        // A step that returns false ends the script, so later steps can rely on the items and ids
        // of the earlier ones.
        if (!step()) {
            m_out.line(QStringLiteral("(the steps after this one build on it: the demonstration stops here)"));
            return false;
        }
    }
    // The steps have all returned true here, but the printer's own count of problems has the last
    // word.
    return m_out.problems() == 0;
}

// Finds a copy of this run by its name, or null. The pointer leads into m_copied and holds until
// that list next changes; the steps that use it come after the last copy.
const DemoScript::Copied *DemoScript::copied(const QString &name) const
{
    for (const Copied &item : m_copied) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

// Finds the row of an item by its md5, or null. Folder rows are passed over, and the pointer is
// valid only as long as the caller's list.
const HistoryRow *DemoScript::rowOf(const QList<HistoryRow> &rows, const QString &md5)
{
    for (const HistoryRow &row : rows) {
        if (!row.isFolder && row.md5 == md5)
            return &row;
    }
    return nullptr;
}

bool DemoScript::showEarlierHistory()
{
    m_out.step(QStringLiteral("A page lists the history kept in the profile (command 9)"));
    const std::optional<QList<HistoryRow>> rows = m_driver.list();
    // No answer and an empty history are different results: the first is a failure, the second is
    // normal for a new profile.
    if (!rows) {
        m_out.missing(QStringLiteral("no answer to command 9 (the history list) within %1 ms")
                          .arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    m_out.pass(rows->isEmpty() ? QStringLiteral("answered: the history is empty (a new profile)")
                               : QStringLiteral("answered: %1 rows kept from earlier runs").arg(rows->size()));
    m_out.history(QStringLiteral("History at start"), *rows);
    return true;
}

// Copies one item and records it for the later steps. Both a new item and one known from an
// earlier run count as captured, since the same content can already be in the profile. A copy that
// failed or was not reported returns before anything is recorded.
bool DemoScript::copySuiteItem(const QString &name, const SuiteProgram &program,
                               const clipboardcontent::Formats &formats, const QString &what, int typeBit)
{
    m_out.step(QStringLiteral("Copy %1 in %2").arg(name, program.exeName));
    const HostDriver::Capture capture = m_driver.copy(program, formats, what);
    switch (capture.outcome) {
    case HostDriver::Capture::NotCopied:
        m_out.fail(QStringLiteral("%1 could not copy: the clipboard was not free").arg(program.exeName));
        return false;
    case HostDriver::Capture::NotCaptured:
        m_out.missing(QStringLiteral("the add-on reported no capture (page message 5 or 35) within %1 ms")
                          .arg(HostDriver::kCaptureTimeoutMs));
        return false;
    case HostDriver::Capture::NewItem:
        m_out.pass(QStringLiteral("captured as a new item %1").arg(capture.md5.left(8)));
        break;
    case HostDriver::Capture::KnownItem:
        m_out.pass(QStringLiteral("the history holds it from an earlier run: item %1 is brought to the top")
                       .arg(capture.md5.left(8)));
        break;
    }
    bool ok = m_out.check(HistoryView::isItemMd5(capture.md5), QStringLiteral("the item has an md5 of 32 digits"));
    // The source is compared for new items only; for a known item this check passes without
    // looking at it.
    ok = m_out.check(capture.outcome == HostDriver::Capture::KnownItem || capture.source == program.exeName,
                     QStringLiteral("its source is %1").arg(program.exeName)) &&
         ok;
    // Recorded even when a check above failed, but then the false result stops the script anyway.
    m_copied.append({name, capture.md5, program.exeName, typeBit});
    return ok;
}

// Succeeds when nothing happens: the copy is made and the whole quiet time must pass without a
// capture being reported.
bool DemoScript::copyNotCaptured(const SuiteProgram &program, const clipboardcontent::Formats &formats,
                                 const QString &what, const QString &why)
{
    m_out.step(QStringLiteral("Copy in %1: not for the history").arg(program.exeName));
    const HostDriver::Capture capture = m_driver.copy(program, formats, what, kQuietMs);
    // Ruled out first, because the absence of a capture proves nothing if the copy itself did not
    // take place.
    if (capture.outcome == HostDriver::Capture::NotCopied) {
        m_out.fail(QStringLiteral("%1 could not copy: the clipboard was not free").arg(program.exeName));
        return false;
    }
    m_out.line(why);
    return m_out.check(capture.outcome == HostDriver::Capture::NotCaptured,
                       capture.outcome == HostDriver::Capture::NotCaptured
                           ? QStringLiteral("not captured: no page message 5 or 35 within %1 ms").arg(kQuietMs)
                           : QStringLiteral("the add-on captured it as item %1").arg(capture.md5.left(8)));
}

bool DemoScript::listHistory()
{
    m_out.step(QStringLiteral("A page lists the history (command 9)"));
    const std::optional<QList<HistoryRow>> rows = m_driver.list();
    if (!rows) {
        m_out.missing(QStringLiteral("no answer to command 9 within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    m_out.history(QStringLiteral("History after the copies"), *rows);
    // Kept for collect(), which reads from it whether the table is a favourite already. It is not
    // refreshed by later listings.
    m_history = *rows;
    bool ok = true;
    for (const Copied &item : m_copied) {
        const HistoryRow *row = rowOf(m_history, item.md5);
        // A missing row is noted and the loop goes on to the next item; without the jump the
        // checks below would use a null row.
        if (!m_out.check(row, QStringLiteral("%1 (%2) is listed").arg(item.name, item.md5.left(8)))) {
            ok = false;
            continue;
        }
        // One common bit is enough, so a row of type 0x6 passes for an item expected as 0x4. The
        // type may carry further bits.
        ok = m_out.check(row->type & item.typeBit, QStringLiteral("%1 is kept as %2 (its type: %3)")
                                                       .arg(item.name, HistoryView::typeName(item.typeBit),
                                                            HistoryView::typeName(row->type))) &&
             ok;
        ok = m_out.check(row->source == item.program, QStringLiteral("%1 came from %2").arg(item.name, item.program)) &&
             ok;
    }
    return ok;
}

bool DemoScript::search()
{
    m_out.step(QStringLiteral("A page searches the history for \"revenue\" (command 9 with \"realtext\")"));
    // Both lookups succeed because the script stops at the first copy that fails, so the pointers
    // are used without a test.
    const Copied *text = copied(QStringLiteral("the plain text"));
    const Copied *picture = copied(QStringLiteral("the picture"));
    const std::optional<QList<HistoryRow>> rows = m_driver.list(QStringLiteral("revenue"));
    if (!rows) {
        m_out.missing(QStringLiteral("no answer to the search within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    m_out.history(QStringLiteral("Found"), *rows);
    bool ok = m_out.check(rowOf(*rows, text->md5), QStringLiteral("the plain text is found"));
    // The search must also leave something out: an answer that simply returned the whole history
    // would pass the check above but not this one.
    return m_out.check(!rowOf(*rows, picture->md5), QStringLiteral("the picture is not")) && ok;
}

bool DemoScript::collect()
{
    const Copied *table = copied(QStringLiteral("the table"));
    m_out.step(QStringLiteral("Collect the table into the user's favourites (command 10)"));
    const HistoryRow *row = rowOf(m_history, table->md5);
    // An item collected in an earlier run is left as it is and the command is not sent again. If
    // the row is missing, the command is sent.
    if (row && row->favorite) {
        m_out.pass(QStringLiteral("the table is collected already, from an earlier run"));
        return true;
    }
    const std::optional<QVariantMap> answer = m_driver.collect(table->md5, true);
    if (!answer) {
        m_out.missing(QStringLiteral("no answer to command 10 within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    // An answer alone is not success; its "result" has to be "ok".
    return m_out.check(answer->value(QStringLiteral("result")).toString() == QLatin1String("ok"),
                       QStringLiteral("collected for %1").arg(HostSession::account().nickName));
}

bool DemoScript::makeFolder()
{
    m_out.step(QStringLiteral("Make the folder \"%1\" (commands 46 and 42)").arg(folderName()));
    const std::optional<QList<HostDriver::Folder>> folders = m_driver.folders();
    if (!folders) {
        m_out.missing(QStringLiteral("no answer to command 46 (the folder list) within %1 ms")
                          .arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    for (const HostDriver::Folder &folder : *folders) {
        // Reuses a folder of that name and its id, so repeated runs do not add a second one. Only
        // when the loop finds none is the folder made.
        if (folder.name == folderName()) {
            m_folderId = folder.id;
            m_out.pass(QStringLiteral("the folder is there from an earlier run (%1 items): %2")
                           .arg(folder.count)
                           .arg(folder.id));
            return true;
        }
    }
    const std::optional<QVariantMap> answer = m_driver.addFolder(folderName());
    if (!answer) {
        m_out.missing(QStringLiteral("no answer to command 42 within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    // Stored for fileIntoFolder() and the final check. An empty id fails the check below even if
    // the state is true, as nothing could be filed under it.
    m_folderId = answer->value(QStringLiteral("folderid")).toString();
    return m_out.check(answer->value(QStringLiteral("state")).toBool() && !m_folderId.isEmpty(),
                       QStringLiteral("made: %1").arg(m_folderId));
}

bool DemoScript::fileIntoFolder()
{
    const Copied *table = copied(QStringLiteral("the table"));
    m_out.step(QStringLiteral("File the table in \"%1\" (command 43)").arg(folderName()));
    const std::optional<QVariantMap> answer = m_driver.fileItem(table->md5, m_folderId);
    if (!answer) {
        m_out.missing(QStringLiteral("no answer to command 43 within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    // The answer's "id" may hold several md5 values separated by semicolons. Splitting first makes
    // the comparison one of whole values, not of a part of the string.
    return m_out.check(answer->value(QStringLiteral("data")).toBool() &&
                           answer->value(QStringLiteral("id")).toString().split(QLatin1Char(';')).contains(table->md5),
                       QStringLiteral("filed"));
}

bool DemoScript::tag()
{
    const Copied *table = copied(QStringLiteral("the table"));
    m_out.step(QStringLiteral("Tag the table \"%1\" (commands 25 and 27)").arg(tagName()));
    const std::optional<QVariantMap> added = m_driver.addTag(tagName());
    if (!added) {
        m_out.missing(QStringLiteral("no answer to command 25 within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    // The tag has to exist before it can be put on the item, so a refusal here ends the step
    // before command 27 is sent.
    if (!m_out.check(added->value(QStringLiteral("data")).toBool(), QStringLiteral("the tag exists")))
        return false;
    const std::optional<QVariantMap> set = m_driver.setItemTags(table->md5, tagName());
    if (!set) {
        m_out.missing(QStringLiteral("no answer to command 27 within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    return m_out.check(set->value(QStringLiteral("data")).toBool(), QStringLiteral("the table carries it"));
}

bool DemoScript::pasteOlderItem()
{
    const Copied *text = copied(QStringLiteral("the plain text"));
    m_out.step(QStringLiteral("Paste the plain text, an older item, into %1 (command 8)").arg(m_driver.editorName()));
    // Taken before the paste, so the check further down sees page messages that arrive during the
    // paste as well as after it.
    const int from = m_session.page().messageCount();
    const std::optional<QString> pasted = m_driver.paste(text->md5);
    if (!pasted) {
        m_out.missing(QStringLiteral("the editor got no paste within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    m_out.line(QStringLiteral("the editor took %1 from the clipboard").arg(quoted(*pasted)));
    bool ok = m_out.check(*pasted == plainText(), QStringLiteral("it is the plain text item"));
    // The paste changed the clipboard; the add-on must know its own paste.
    runEventsFor(kQuietMs);
    // Messages 5 and 35 are the two that report a capture; one of either kind since the paste
    // means that the add-on took its own paste for a copy.
    bool tookItsOwnPaste = false;
    for (const PageMessage &message : m_session.page().messages(from))
        tookItsOwnPaste = tookItsOwnPaste || message.number == 5 || message.number == 35;
    ok = m_out.check(!tookItsOwnPaste, QStringLiteral("the add-on did not take its own paste for a new copy")) && ok;
    return ok;
}

bool DemoScript::checkFinalHistory()
{
    m_out.step(QStringLiteral("A page lists the history once more (command 9)"));
    const std::optional<QList<HistoryRow>> rows = m_driver.list();
    if (!rows) {
        m_out.missing(QStringLiteral("no answer to command 9 within %1 ms").arg(HostDriver::kAnswerTimeoutMs));
        return false;
    }
    m_out.history(QStringLiteral("History at the end"), *rows);
    bool ok = true;
    // Looks up each item by its md5, so a changed order of the rows, after the paste for example,
    // does not matter.
    for (const Copied &item : m_copied)
        ok = m_out.check(rowOf(*rows, item.md5), QStringLiteral("%1 is still there").arg(item.name)) && ok;
    // Searches by program and by text, so a leaked copy is found even if its row names another
    // source. Rows from earlier runs are included.
    bool foreign = false;
    for (const HistoryRow &row : *rows) {
        foreign = foreign || row.source == QLatin1String("notepad.exe") || row.source == QLatin1String("lockbox.exe") ||
                  row.text.contains(secretText()) || row.text.contains(notepadText());
    }
    ok = m_out.check(!foreign, QStringLiteral("nothing from notepad.exe or the password manager is in it")) && ok;
    const Copied *table = copied(QStringLiteral("the table"));
    // A missing table was already counted as a failure in the loop above, so here its details are
    // just skipped.
    if (const HistoryRow *row = rowOf(*rows, table->md5)) {
        ok = m_out.check(row->favorite, QStringLiteral("the table is collected")) && ok;
        // Compares with the id that makeFolder() stored, whether the folder was new or found.
        ok = m_out.check(row->folderId == m_folderId, QStringLiteral("the table is in \"%1\"").arg(folderName())) && ok;
        ok = m_out.check(row->tags.contains(tagName()), QStringLiteral("the table is tagged \"%1\"").arg(tagName())) &&
             ok;
    }
    const QString editorText = m_driver.editorText();
    m_out.blank();
    m_out.line(QStringLiteral("Editor text (%1): \"%2\"").arg(m_driver.editorName(), editorText));
    // Equality, not containment: the editor must hold this one paste and nothing else, so a second
    // paste or text left in it beforehand would fail here.
    ok = m_out.check(editorText == plainText(), QStringLiteral("the editor holds the pasted item's text")) && ok;
    return ok;
}
