// One of the suite's pages as the clipboard add-on sees it: the message window
// "ThreadRunnerWindow_kfabropage" of a suite program. The page sends its
// commands to the add-on's listener window "FabroClipboardWnd" with WM_COPYDATA
// (the data word is the command number, the payload encoded as the command
// table says) and reads the add-on's answers, which arrive as page messages at
// its own window: the data word is the message number, the payload the text in
// the 8-bit code page, base64 of UTF-8 for the messages that travel so.
//
// A page tells its answer apart by the "requestKey" it put into the request;
// every page message goes to every page.
//
// Thread-safety: the user-interface thread only (waiting runs its event loop).
#pragma once

#include "copydatainbox.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

struct PageMessage
{
    int number = 0;
    QString text; // decoded: the base64 messages unwrapped
    // The text as a JSON object; empty when it is none.
    QVariantMap object() const;
};

class PageClient
{
public:
    enum class Encoding
    {
        None,      // the payload is not read
        Utf8,      // UTF-8 text
        Base64,    // base64 of UTF-8 text
        Local8Bit, // the 8-bit code page
    };
    // How the add-on reads the payload of a command (UTF-8 for numbers it does not list).
    static Encoding commandEncoding(int command);
    static QByteArray encodeCommand(int command, const QString &text);
    // Whether a page message's text travels as base64 of its UTF-8 bytes.
    static bool isBase64Message(int message);
    static QString decodeMessage(int message, const QByteArray &bytes);
    // A value inside an answer that holds base64 of UTF-8 text (tags, folder names, lists).
    static QString decodeBase64Text(const QVariant &value);
    static QString jsonText(const QVariantMap &map);

    static const char16_t kListenerClass[];
    static const char16_t kPageName[];

    // Opens the page's message window in the inbox's program.
    explicit PageClient(CopyDataInbox &inbox);
    ~PageClient();
    PageClient(const PageClient &) = delete;
    PageClient &operator=(const PageClient &) = delete;

    HWND window() const { return m_window; }
    // The add-on's listener window, or null when the add-on is not running.
    static HWND listenerWindow();

    // Sends one command from the page's program; false when there is no listener window.
    bool send(int command, const QString &text, WPARAM wParam = 0);

    // Page messages received so far, decoded, from index `from` on.
    QList<PageMessage> messages(int from = 0) const;
    int messageCount() const { return m_inbox.count(m_window); }
    // The first message from index `from` on that `match` accepts, waiting up to
    // `timeoutMs` for it.
    std::optional<PageMessage> waitForMessage(const std::function<bool(const PageMessage &)> &match, int from,
                                              int timeoutMs) const;

    // Sends `request` as JSON with a fresh "requestKey" and waits for page message
    // `answer` with that key. Null when it was not sent or did not come in time.
    std::optional<QVariantMap> request(int command, QVariantMap request, int answer, int timeoutMs);
    // The last request's text, as sent (before its encoding).
    QString lastRequestText() const { return m_lastRequestText; }

private:
    CopyDataInbox &m_inbox;
    HWND m_window = nullptr;
    int m_nextKey = 1;
    QString m_lastRequestText;
};
