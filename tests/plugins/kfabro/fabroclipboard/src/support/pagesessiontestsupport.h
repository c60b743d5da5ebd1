// A page of the suite talking to the running add-on, for the tests of the page
// commands: the module started in a temporary profile, a simulated suite
// program whose message window "ThreadRunnerWindow_kfabropage" hears the page
// messages, commands sent to "FabroClipboardWnd" with WM_COPYDATA as a page
// sends them, and history items laid down as a capture leaves them.
#pragma once

#include "moduletestsupport.h"

#include <kcoreapplication.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace clpbrd {
class KClpBrdModule;
class KxCollectItems;
class KxLocalStorage;
class KxMultiClipboardDataMgr;
struct KxMultiItemData;
} // namespace clpbrd

namespace pagetest {

// What one page message carried.
struct PageMessage
{
    int number = 0;
    QByteArray bytes;

    QString text() const { return QString::fromLocal8Bit(bytes); }
    // The JSON object of a plain answer, and of a base64 one.
    QVariantMap json() const;
    QVariantMap base64Json() const;
};

// The component log in plain text, info lines included, from now on.
void writePlainComponentLog();
// How often the favourites manager has looked at the login state, as the
// component log tells: it merges the favourites into the history each time,
// the first time on the event-loop pass after the module was made.
int favouritesLoginLooks();

// A value as base64 of its UTF-8 bytes, and back.
QString base64(const QString &text);
QString fromBase64(const QVariant &value);
// The JSON text of a map.
QString jsonText(const QVariantMap &map);
// The md5 of a text (32 lower-case hexadecimal digits).
QString md5Of(const QString &text);
// A request of the pages from its keys and values.
QVariantMap requestOf(std::initializer_list<std::pair<const char *, QVariant>> values);

class PageSessionTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    clpbrd::KClpBrdModule *module() const;
    clpbrd::KxMultiClipboardDataMgr *manager() const;
    clpbrd::KxLocalStorage *history() const;
    clpbrd::KxCollectItems *favourites() const;
    // The history's row of that item; an empty one when there is none.
    clpbrd::KxMultiItemData historyRow(const QString &md5);
    HWND listenerWindow() const;
    HWND pageWindow() const { return m_pageWindow; }
    kplatform::control::SimulatedApplication &page() { return *m_page; }

    // Signs `userId` in (or out) and waits until the favourites follow.
    void signIn(const QString &userId);
    void signOut();

    // Sends a command as a page does: the bytes as they are, as UTF-8 text, as
    // base64 of the UTF-8 JSON text, or as UTF-8 JSON text; the word parameter
    // is the page's window.
    void sendBytes(int command, const QByteArray &bytes);
    void sendText(int command, const QString &text);
    void sendJson(int command, const QVariantMap &request);
    void sendBase64Json(int command, const QVariantMap &request);

    // Every page message received so far with that number, in order.
    QList<PageMessage> received(int number) const;
    // Waits for the `index`-th (from 0) page message of that number; fails
    // the test when it does not come.
    PageMessage waitFor(int number, int index = 0);
    // Waits as long as an answer takes, and says whether none came.
    bool noneArrives(int number, int already = 0);
    // Forgets what the page received.
    void clearReceived();

    // A history item as the capture leaves it: its folder with "itemdata" and
    // a data file, and its row. Answers the md5.
    QString addHistoryItem(const QString &text, qint64 time, int type = 2, int showstate = 2);
    QString itemFolder(const QString &md5) const;
    bool hasItemFolder(const QString &md5) const;

    // The page's command 42: the new folder's id.
    QString createFolder(const QString &name, int theme = 0);

    // Notes in m_heard, in the order they come, "name:text" for each of these
    // signals of the manager and "itemDeleted:md5" for its itemDeleted.
    using TextSignal = void (clpbrd::KxMultiClipboardDataMgr::*)(const QString &, bool);
    void hearSignals(std::initializer_list<std::pair<const char *, TextSignal>> toHear);
    QStringList m_heard;

    clipboardtest::SessionRoot m_session;
    std::unique_ptr<KCoreApplication> m_host;
    std::unique_ptr<kplatform::control::SimulatedApplication> m_page;
    HWND m_pageWindow = nullptr;
};

} // namespace pagetest
