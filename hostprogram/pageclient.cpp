/*
 * Plays a page that talks to the add-on by WM_COPYDATA. send() encodes a command and passes it to
 * the listener window; whatever arrives at the page's own window gathers in the inbox, from which
 * messages() decodes it on demand. request() joins the two: it tags a JSON request with a key,
 * sends it and runs the event loop until the answer with that key arrives or time runs out.
 */
#include "pageclient.h"

#include "eventloopwait.h"

#include <QJsonDocument>
#include <QJsonObject>

const char16_t PageClient::kListenerClass[] = u"FabroClipboardWnd";
const char16_t PageClient::kPageName[] = u"kfabropage";

namespace {

// The family of the pages' message windows: class "<guid>_<page>", title
// "ThreadRunnerWindow_<page>".
const char16_t kPageClassPrefix[] = u"DCDF7F48-842B-461A-8728-48A398E28834_";
const char16_t kPageTitlePrefix[] = u"ThreadRunnerWindow_";

} // namespace

// Malformed JSON and a top-level array also give an empty map, so callers can look up keys without
// checking first.
QVariantMap PageMessage::object() const
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

PageClient::Encoding PageClient::commandEncoding(int command)
{
    switch (command) {
    case 3:
    case 4:
    case 7:
    case 24:
    case 28:
    case 53:
        return Encoding::None;
    case 9:
    case 25:
    case 26:
    case 27:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 48:
        return Encoding::Base64;
    case 47:
        return Encoding::Local8Bit;
    default:
        // The text, UTF-8 and JSON commands all read UTF-8 bytes.
        return Encoding::Utf8;
    }
}

// For command 9 the text "é" is the UTF-8 bytes C3 A9 and goes out as "w6k="; for command 3 any
// text is dropped and the payload is empty.
QByteArray PageClient::encodeCommand(int command, const QString &text)
{
    switch (commandEncoding(command)) {
    case Encoding::None:
        return QByteArray();
    case Encoding::Base64:
        return text.toUtf8().toBase64();
    case Encoding::Local8Bit:
        return text.toLocal8Bit();
    case Encoding::Utf8:
        break;
    }
    return text.toUtf8();
}

bool PageClient::isBase64Message(int message)
{
    // 29 goes out base64-encoded; 20, 21, 42, 43 and 45 are answers whose JSON
    // text is base64 of its UTF-8 bytes.
    switch (message) {
    case 20:
    case 21:
    case 29:
    case 42:
    case 43:
    case 45:
        return true;
    default:
        return false;
    }
}

QString PageClient::decodeMessage(int message, const QByteArray &bytes)
{
    // Base64 is plain ASCII, so the code page step leaves it unchanged and the UTF-8 inside comes
    // out whole.
    const QString text = QString::fromLocal8Bit(bytes);
    if (!isBase64Message(message))
        return text;
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

QString PageClient::decodeBase64Text(const QVariant &value)
{
    return QString::fromUtf8(QByteArray::fromBase64(value.toString().toLatin1()));
}

QString PageClient::jsonText(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

PageClient::PageClient(CopyDataInbox &inbox)
    : m_inbox(inbox),
      m_window(inbox.program().createWindow(std::u16string(kPageClassPrefix) + kPageName,
                                            std::u16string(kPageTitlePrefix) + kPageName))
{
}

// Uses the inbox's program, so the inbox must outlive the page.
PageClient::~PageClient()
{
    m_inbox.program().destroyWindow(m_window);
}

HWND PageClient::listenerWindow()
{
    return FindWindowW(kListenerClass, nullptr);
}

bool PageClient::send(int command, const QString &text, WPARAM wParam)
{
    const HWND listener = listenerWindow();
    if (!listener)
        return false;
    const QByteArray payload = encodeCommand(command, text);
    m_inbox.program().sendCopyData(listener, static_cast<ULONG_PTR>(command),
                                   std::vector<unsigned char>(payload.begin(), payload.end()), wParam);
    // True means that a listener window was found, not that the add-on accepted the command.
    return true;
}

QList<PageMessage> PageClient::messages(int from) const
{
    QList<PageMessage> decoded;
    // The inbox keeps raw bytes, so every call decodes again from index `from` on.
    for (const CopyDataInbox::Message &received : m_inbox.received(m_window, from)) {
        const int number = static_cast<int>(received.dwData);
        decoded.append({number, decodeMessage(number, received.bytes)});
    }
    return decoded;
}

std::optional<PageMessage> PageClient::waitForMessage(const std::function<bool(const PageMessage &)> &match,
                                                      int from, int timeoutMs) const
{
    std::optional<PageMessage> found;
    int next = from;
    runEventsUntil(
        [&] {
            for (const PageMessage &message : messages(next)) {
                // Advances past each message examined, so a later poll decodes only what is new
                // and `match` sees no message twice.
                ++next;
                if (match(message)) {
                    found = message;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<QVariantMap> PageClient::request(int command, QVariantMap request, int answer, int timeoutMs)
{
    // Keys run "page-1", "page-2" and so on for this page; insert() replaces a requestKey the
    // caller may have put in.
    const QString key = QStringLiteral("page-%1").arg(m_nextKey++);
    request.insert(QStringLiteral("requestKey"), key);
    m_lastRequestText = jsonText(request);
    // Counted before sending, because the answer may arrive while the send is still under way; a
    // later count would skip it.
    const int from = messageCount();
    if (!send(command, m_lastRequestText))
        return std::nullopt;
    const std::optional<PageMessage> message = waitForMessage(
        [&](const PageMessage &candidate) {
            // Both must fit, as other messages can carry the same number. Text that is no JSON
            // object yields an empty key, which never matches.
            return candidate.number == answer &&
                   candidate.object().value(QStringLiteral("requestKey")).toString() == key;
        },
        from, timeoutMs);
    if (!message)
        return std::nullopt;
    return message->object();
}
