/*
 * Plays the user's and a page's side of the session and writes the exchanges to the transcript.
 * Most page commands go through ask, which sends a request and waits for the numbered answer;
 * copy, deleteItem and paste have their own waits, because their outcome shows in a notice or in
 * the editor. These count the messages or pastes first, then act, then look for something newer.
 * An empty optional means that the request was not sent or got no result in time; an answer is
 * returned whatever it says, so the caller must read it.
 */
#include "hostdriver.h"

#include "eventloopwait.h"

#include <windows.h>

namespace {

// The clipboard's formats by name, in its order: the standard ones as the
// Windows headers name them, the registered ones by their own names.
QStringList clipboardFormatNames()
{
    static const struct
    {
        UINT format;
        const char *name;
    } standard[] = {{CF_TEXT, "CF_TEXT"},         {CF_BITMAP, "CF_BITMAP"},   {CF_OEMTEXT, "CF_OEMTEXT"},
                    {CF_DIB, "CF_DIB"},           {CF_PALETTE, "CF_PALETTE"}, {CF_UNICODETEXT, "CF_UNICODETEXT"},
                    {CF_HDROP, "CF_HDROP"},       {CF_LOCALE, "CF_LOCALE"},   {CF_DIBV5, "CF_DIBV5"},
                    {CF_ENHMETAFILE, "CF_ENHMETAFILE"}};
    QStringList names;
    // The clipboard has to stay open for the whole enumeration. One that could not be opened gives
    // the same empty list as one without formats.
    if (!OpenClipboard(nullptr))
        return names;
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
        QString name;
        for (const auto &known : standard) {
            if (known.format == format)
                name = QLatin1String(known.name);
        }
        WCHAR registered[256] = {};
        // GetClipboardFormatNameW knows registered formats only, so a predefined one outside the
        // table above shows as its number.
        if (name.isEmpty() && GetClipboardFormatNameW(format, registered, 256) > 0)
            name = QString::fromUtf16(reinterpret_cast<const char16_t *>(registered));
        names << (name.isEmpty() ? QString::number(format) : name);
    }
    CloseClipboard();
    return names;
}

} // namespace

HostDriver::HostDriver(HostSession &session, TranscriptPrinter &out) : m_session(session), m_out(out) {}

HostDriver::Capture HostDriver::copy(const SuiteProgram &program, const clipboardcontent::Formats &formats,
                                     const QString &what, int waitMs)
{
    Capture capture;
    PageClient &page = m_session.page();
    // Taken before the copy, because the add-on's message may arrive while the copy is still
    // running.
    const int from = page.messageCount();
    m_out.line(QStringLiteral("%1 copies %2").arg(program.exeName, what));
    if (!m_session.programs().copy(program, formats)) {
        capture.outcome = Capture::NotCopied;
        return capture;
    }
    // Message 5 reports a new item and 35 one already known; whichever comes first decides the
    // outcome. On a time-out the capture keeps its default outcome.
    const std::optional<PageMessage> message = page.waitForMessage(
        [](const PageMessage &candidate) { return candidate.number == 5 || candidate.number == 35; }, from,
        waitMs);
    if (!message)
        return capture;
    m_out.received(message->number, message->text);
    if (message->number == 5) {
        // "<md5>;<program>;<storage state>;<folder id>"
        const QStringList parts = message->text.split(QLatin1Char(';'));
        capture.outcome = Capture::NewItem;
        capture.md5 = parts.value(0);
        capture.source = parts.value(1);
        capture.storageState = parts.value(2).toInt();
        return capture;
    }
    const QVariantMap known = message->object();
    capture.outcome = Capture::KnownItem;
    capture.md5 = known.value(QStringLiteral("md5")).toString();
    capture.source = known.value(QStringLiteral("source")).toString();
    return capture;
}

std::optional<QVariantMap> HostDriver::ask(int command, const QVariantMap &request, int answer)
{
    PageClient &page = m_session.page();
    const std::optional<QVariantMap> reply = page.request(command, request, answer, kAnswerTimeoutMs);
    // The request is printed after the wait, so an unanswered one also appears in the transcript,
    // without an answer line below it.
    m_out.sent(command, page.lastRequestText());
    if (reply)
        m_out.received(answer, PageClient::jsonText(*reply));
    return reply;
}

std::optional<QList<HistoryRow>> HostDriver::list(const QString &search)
{
    QVariantMap query;
    if (!search.isEmpty())
        query.insert(QStringLiteral("realtext"), search);
    const std::optional<QVariantMap> answer = ask(9, query, 9);
    if (!answer)
        return std::nullopt;
    // Replaced only by a new answer: after a time-out the previous list stays here.
    m_lastList = HistoryView::fromListAnswer(*answer, HistoryView::historyFolder());
    return m_lastList;
}

std::optional<QList<HostDriver::Folder>> HostDriver::folders()
{
    const std::optional<QVariantMap> answer = ask(46, {{QStringLiteral("sortName"), false}}, 46);
    if (!answer)
        return std::nullopt;
    // "data" is base64 of the folder query's JSON answer, whose own "data" holds the rows.
    const QVariantMap inner =
        PageMessage{46, PageClient::decodeBase64Text(answer->value(QStringLiteral("data")))}.object();
    QList<Folder> found;
    for (const QVariant &value : inner.value(QStringLiteral("data")).toList()) {
        const QVariantMap row = value.toMap();
        // The whole inner answer was encoded, so the folder name is plain here; in a list answer
        // the name itself is base64.
        found.append({row.value(QStringLiteral("folderid")).toString(), row.value(QStringLiteral("folder")).toString(),
                      row.value(QStringLiteral("count")).toInt()});
    }
    return found;
}

std::optional<QVariantMap> HostDriver::addFolder(const QString &name)
{
    return ask(42, {{QStringLiteral("folder"), name}, {QStringLiteral("type"), 0}}, 42);
}

std::optional<QVariantMap> HostDriver::fileItem(const QString &md5, const QString &folderId)
{
    return ask(43, {{QStringLiteral("id"), md5}, {QStringLiteral("folderid"), folderId}}, 43);
}

std::optional<QVariantMap> HostDriver::addTag(const QString &tag)
{
    return ask(25, {{QStringLiteral("tag"), tag}}, 25);
}

std::optional<QVariantMap> HostDriver::setItemTags(const QString &md5, const QString &tags)
{
    return ask(27, {{QStringLiteral("id"), md5}, {QStringLiteral("tag"), tags}}, 27);
}

std::optional<QVariantMap> HostDriver::collect(const QString &md5, bool collect)
{
    PageClient &page = m_session.page();
    // The state message may come before ask returns, so counting starts ahead of the request.
    const int from = page.messageCount();
    const std::optional<QVariantMap> answer =
        ask(10, {{QStringLiteral("md5"), md5}, {QStringLiteral("collect"), collect}}, 10);
    if (!answer || answer->value(QStringLiteral("result")).toString() != QLatin1String("ok"))
        return answer;
    // The item's new state follows the answer.
    const int stateMessage = collect ? 13 : 14;
    // A state message that does not come in time costs only its transcript line; the result stays
    // the answer. The md5 test passes over messages about other items.
    const std::optional<PageMessage> state = page.waitForMessage(
        [&](const PageMessage &candidate) {
            return candidate.number == stateMessage &&
                   candidate.object().value(QStringLiteral("md5")).toString() == md5;
        },
        from, kAnswerTimeoutMs);
    if (state)
        m_out.received(state->number, state->text);
    return answer;
}

// The command carries the bare md5 instead of a JSON object, so it bypasses ask. The notice has
// the same number 6 and is matched by its md5.
std::optional<QVariantMap> HostDriver::deleteItem(const QString &md5)
{
    PageClient &page = m_session.page();
    const int from = page.messageCount();
    if (!page.send(6, md5))
        return std::nullopt;
    m_out.sent(6, md5);
    const std::optional<PageMessage> notice = page.waitForMessage(
        [&](const PageMessage &candidate) {
            return candidate.number == 6 && candidate.object().value(QStringLiteral("md5")).toString() == md5;
        },
        from, kAnswerTimeoutMs);
    if (!notice)
        return std::nullopt;
    m_out.received(6, notice->text);
    return notice->object();
}

std::optional<QString> HostDriver::paste(const QString &md5)
{
    kplatform::control::SimulatedApplication &editor = m_session.editorProgram();
    // The paste is judged by what reaches the editor, not by a page message. With 2 pastes before,
    // a count of 3 is success and the last entry holds the text.
    const size_t before = editor.pastes().size();
    const int failedBefore = editor.failedPastes();
    const QString request = PageClient::jsonText({{QStringLiteral("md5"), md5}, {QStringLiteral("collect"), false}});
    // The word parameter names the window to paste into: the one the user came from.
    if (!m_session.page().send(8, request, reinterpret_cast<WPARAM>(editor.window())))
        return std::nullopt;
    m_out.sent(8, request);
    // A failed paste ends the wait early instead of letting it run to the time-out.
    const bool pasted = runEventsUntil(
        [&] { return editor.pastes().size() > before || editor.failedPastes() > failedBefore; }, kAnswerTimeoutMs);
    const std::vector<kplatform::control::Paste> pastes = editor.pastes();
    if (!pasted || pastes.size() <= before) {
        // Recorded only when the request was sent: true means that the editor counted a failed
        // attempt, false that it counted nothing in time. The formats are read at once, before a
        // later step changes the clipboard.
        m_missedPaste.keysReachedEditor = editor.failedPastes() > failedBefore;
        m_missedPaste.clipboardFormats = clipboardFormatNames();
        return std::nullopt;
    }
    return QString::fromStdU16String(pastes.back().text);
}

QString HostDriver::editorText() const
{
    return QString::fromStdU16String(m_session.editorProgram().editorText());
}

QString HostDriver::editorName() const
{
    return QStringLiteral("the document window of zolq.exe");
}

// The caller takes `from` before the step that should turn the flag on, or an early message is
// missed. Messages 54 with the flag off are passed over.
bool HostDriver::waitForEnabled(int from)
{
    const std::optional<PageMessage> message = m_session.page().waitForMessage(
        [](const PageMessage &candidate) {
            return candidate.number == 54 && candidate.object().value(QStringLiteral("multiClipEnable")).toBool();
        },
        from, kAnswerTimeoutMs);
    if (message)
        m_out.received(54, message->text);
    return message.has_value();
}
