/*
 * Drives the running clipboard module as a page would: commands go from a simulated application's
 * window to the listener window as copy data, and answers are read from what the page window has
 * received. SetUp starts the host application, then the module, and goes on only when the
 * component log shows the favourites manager's first look at the login state. The send functions
 * all end in sendBytes, while waitFor and noneArrives pick answers by number through received.
 * History items can also be laid down directly, without a capture.
 */
#include "pagesessiontestsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kfabrolog.h"
#include "kxcollectitems.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmulticliplistener.h"
#include "kxmultiitemdata.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using testsupport::waitUntil;

namespace pagetest {

namespace {

const char16_t kZolqPath[] = u"C:/Program Files/Zolq/office6/zolq.exe";
const char16_t kPageClass[] = u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage";
const char16_t kPageTitle[] = u"ThreadRunnerWindow_kfabropage";
// Longer than any answer takes: the sends run on the message runner.
const int kAnswerWaitMs = 400;

std::vector<unsigned char> bytesOf(const QByteArray &bytes)
{
    return std::vector<unsigned char>(bytes.cbegin(), bytes.cend());
}

} // namespace

void writePlainComponentLog()
{
    // Both switches matter to favouritesLoginLooks, which searches the log file for readable text.
    KCommonSettings settings;
    settings.setValue(QStringLiteral("FabroLogSwitch"), true);
    settings.setValue(QStringLiteral("FabroLogEnc"), false);
}

int favouritesLoginLooks()
{
    QFile file(KFabroLog::instance()->logFilePath());
    // A log file that cannot be opened counts as no looks, so a baseline can be taken before
    // anything is logged.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // This counts over the whole file, including lines from before the call, so a caller compares
    // it with an earlier count.
    return QString::fromUtf8(file.readAll()).count(QStringLiteral("KxCollectItems::onLoginStatusChanged"));
}

QVariantMap PageMessage::json() const
{
    return JsonHelper::convertByteArrayToQJson(bytes).toVariantMap();
}

QVariantMap PageMessage::base64Json() const
{
    return JsonHelper::convertByteArrayToQJson(QByteArray::fromBase64(bytes)).toVariantMap();
}

QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString fromBase64(const QVariant &value)
{
    return QString::fromUtf8(QByteArray::fromBase64(value.toString().toLatin1()));
}

QString jsonText(const QVariantMap &map)
{
    return JsonHelper::variantMapSerialize(map);
}

QString md5Of(const QString &text)
{
    // The hash covers the UTF-8 bytes. addHistoryItem uses it for both the row and the folder
    // name, so equal texts share one item.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QVariantMap requestOf(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap request;
    // A key given twice keeps its last value.
    for (const auto &value : values)
        request.insert(QLatin1String(value.first), value.second);
    return request;
}

void PageSessionTest::SetUp()
{
    // The log fixes its folder when it is made: this test's session, whose log
    // favouritesLoginLooks reads, not a folder the session's reset took away.
    KFabroLog::releaseInstance();
    // The settings are stored before favouritesLoginLooks asks for the log again.
    writePlainComponentLog();
    m_host = std::make_unique<KCoreApplication>();
    // The baseline is taken before the start; taken afterwards, it could already include the look
    // that the wait below is for, and the wait would time out.
    const int looks = favouritesLoginLooks();
    clpbrd::KClpBrdModule::instance()->start();
    // The favourites manager looks at the login state once on its own.
    ASSERT_TRUE(waitUntil([&] { return favouritesLoginLooks() > looks; }));
    ASSERT_NE(listenerWindow(), nullptr);
    m_page = std::make_unique<kplatform::control::SimulatedApplication>(u"zolq.exe", kZolqPath);
    m_pageWindow = m_page->createWindow(kPageClass, kPageTitle);
    ASSERT_NE(m_pageWindow, nullptr);
}

void PageSessionTest::TearDown()
{
    // The module goes first, while the page window, the sign-in and the host application it ran
    // with still exist.
    clpbrd::KClpBrdModule::destroyInstance();
    m_page.reset();
    khost::control::signOut();
    m_host.reset();
}

clpbrd::KClpBrdModule *PageSessionTest::module() const
{
    // This may be null, and manager and history pass the null on; favourites needs a manager that
    // exists.
    return clpbrd::KClpBrdModule::existingInstance();
}

clpbrd::KxMultiClipboardDataMgr *PageSessionTest::manager() const
{
    return module() ? module()->multiClipboardDataMgr() : nullptr;
}

clpbrd::KxLocalStorage *PageSessionTest::history() const
{
    return manager() ? manager()->localStorage() : nullptr;
}

clpbrd::KxCollectItems *PageSessionTest::favourites() const
{
    return manager()->findChild<clpbrd::KxCollectItems *>();
}

clpbrd::KxMultiItemData PageSessionTest::historyRow(const QString &md5)
{
    clpbrd::KxMultiItemData row;
    history()->get(md5, &row);
    return row;
}

HWND PageSessionTest::listenerWindow() const
{
    clpbrd::KxMultiClipListener *listener = clpbrd::KxMultiClipListener::instance();
    return listener ? listener->window() : nullptr;
}

void PageSessionTest::signIn(const QString &userId)
{
    khost::control::signIn({userId, QString(), QString(), QString()});
    // There is no wait here: the user's favourites database has to exist by the time the host's
    // sign-in call returns.
    ASSERT_TRUE(QFileInfo::exists(getUserCollectDir(userId) + QStringLiteral("fabro_clipbrd.db")));
}

void PageSessionTest::signOut()
{
    khost::control::signOut();
}

void PageSessionTest::sendBytes(int command, const QByteArray &bytes)
{
    // The command goes out as the message's number, the same field by which received sorts the
    // answers.
    m_page->sendCopyData(listenerWindow(), static_cast<ULONG_PTR>(command), bytesOf(bytes),
                         reinterpret_cast<WPARAM>(m_pageWindow));
}

void PageSessionTest::sendText(int command, const QString &text)
{
    sendBytes(command, text.toUtf8());
}

void PageSessionTest::sendJson(int command, const QVariantMap &request)
{
    sendText(command, jsonText(request));
}

void PageSessionTest::sendBase64Json(int command, const QVariantMap &request)
{
    sendBytes(command, jsonText(request).toUtf8().toBase64());
}

QList<PageMessage> PageSessionTest::received(int number) const
{
    QList<PageMessage> messages;
    for (const auto &copy : m_page->receivedCopyData(m_pageWindow)) {
        // Other numbers are skipped, so an index into the result counts only messages of this
        // number.
        if (static_cast<int>(copy.dwData) != number)
            continue;
        messages.append(PageMessage{number, QByteArray(reinterpret_cast<const char *>(copy.bytes.data()),
                                                       static_cast<int>(copy.bytes.size()))});
    }
    return messages;
}

PageMessage PageSessionTest::waitFor(int number, int index)
{
    // The index starts at 0, so index 2 needs three messages. The number of messages received
    // before a request is therefore the index of its answer, as long as clearReceived is not
    // called in between.
    const bool arrived = waitUntil([&] { return received(number).size() > index; });
    EXPECT_TRUE(arrived) << "page message " << number << " #" << index;
    if (!arrived)
        return PageMessage{};
    return received(number).at(index);
}

bool PageSessionTest::noneArrives(int number, int already)
{
    // Absence can only be shown by letting the whole time pass, so each call costs the full wait.
    testsupport::processEventsFor(kAnswerWaitMs);
    return received(number).size() == already;
}

void PageSessionTest::clearReceived()
{
    m_page->clearReceivedCopyData();
}

QString PageSessionTest::addHistoryItem(const QString &text, qint64 time, int type, int showstate)
{
    const QString md5 = md5Of(text);
    const QString folder = itemFolder(md5);
    // The folder has to be there before the data file is opened, since QFile does not create
    // folders.
    EXPECT_TRUE(QDir().mkpath(folder));
    clpbrd::KxMultiItemData item;
    item.md5 = md5;
    item.type = type;
    item.content = text;
    item.realText = text;
    item.source = QStringLiteral("zolq.exe");
    item.time = time;
    item.showstate = showstate;
    item.version = 1;
    EXPECT_TRUE(writeItemData(&item));
    QFile data(folder + QStringLiteral("/13_1"));
    EXPECT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(text.toUtf8());
    // The row goes in last, when the item's folder and files are already in place.
    EXPECT_TRUE(history()->insert(md5, &item));
    return md5;
}

QString PageSessionTest::itemFolder(const QString &md5) const
{
    return getDefaultItemDir() + md5;
}

bool PageSessionTest::hasItemFolder(const QString &md5) const
{
    return QFileInfo(itemFolder(md5)).isDir();
}

QString PageSessionTest::createFolder(const QString &name, int theme)
{
    // With two earlier answers this is 2, and waitFor(42, 2) takes the third, not an old one.
    const int before = received(42).size();
    QVariantMap request;
    request.insert(QStringLiteral("requestKey"), QStringLiteral("new-") + name);
    request.insert(QStringLiteral("folder"), name);
    request.insert(QStringLiteral("type"), theme);
    sendBase64Json(42, request);
    const QVariantMap answer = waitFor(42, before).base64Json();
    EXPECT_TRUE(answer.value(QStringLiteral("state")).toBool()) << name.toStdString();
    return answer.value(QStringLiteral("folderid")).toString();
}

void PageSessionTest::hearSignals(std::initializer_list<std::pair<const char *, TextSignal>> toHear)
{
    for (const auto &signal : toHear) {
        const QString name = QLatin1String(signal.first);
        // The name is copied into the lambda because the initializer list is gone when the signal
        // comes. The connection lasts as long as the manager, which TearDown destroys with the
        // module while m_heard still exists.
        QObject::connect(manager(), signal.second, [this, name](const QString &text, bool) {
            m_heard << name + QLatin1Char(':') + text;
        });
    }
    QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::itemDeleted,
                     [this](const QString &md5) { m_heard << QStringLiteral("itemDeleted:") + md5; });
}

} // namespace pagetest
