#include <gtest/gtest.h>

#include "testsupport.h"

#include "kthreadrunnerformessage.h"

#include <kplatform/control.h>

#include <QCoreApplication>
#include <QThread>

#include <dlfcn.h>

using namespace fabro;

namespace {

class Observer : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> received;
public slots:
    void threadRunnerNotify(const QVariantMap &data) { received.append(data); }
};

class KThreadRunnerForMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process's own message runner (the registry's, made by posts of
        // other tests) has a window of the same name: it goes first, as at the
        // application's quit.
        ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(testsupport::waitUntil([&] { return foundWindow() == nullptr; }));
        runner = KThreadRunner::createRunner(QStringLiteral("message"));
        ASSERT_TRUE(runner);
        messageRunner = qobject_cast<KThreadRunnerForMessage *>(runner.data());
        ASSERT_TRUE(testsupport::waitUntil([&] { return IsWindow(foundWindow()); }));
    }

    HWND foundWindow() const
    {
        const std::u16string className = KThreadRunnerForMessage::windowClassName().toStdU16String();
        const std::u16string title = KThreadRunnerForMessage::windowName().toStdU16String();
        return FindWindowExW(HWND_MESSAGE, nullptr, className.c_str(), title.c_str());
    }

    LRESULT sendCopyData(ULONG_PTR type, const QByteArray &bytes)
    {
        COPYDATASTRUCT data{type, static_cast<DWORD>(bytes.size()),
                            bytes.isEmpty() ? nullptr : const_cast<char *>(bytes.constData())};
        return SendMessageW(foundWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }

    QSharedPointer<KThreadRunner> runner;
    KThreadRunnerForMessage *messageRunner = nullptr;
};

TEST(KThreadRunnerForMessageNames, ModuleNameRule)
{
    const struct
    {
        const char *path;
        const char *name;
    } cases[] = {
        {"/opt/office/plugins/Abc.Plugin.so", "abc"},
        {"/opt/office/fabroclipboard.so", "fabroclipboard"},
        {"/opt/office/NoSuffix", "nosuffix"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KThreadRunnerForMessage::moduleNameFromPath(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.name))
            << c.path;
}

TEST(KThreadRunnerForMessageNames, NamesOfAModuleFileCalledAbcPluginSo)
{
    void *module = dlopen(ABC_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using NamesFn = void (*)(char *, char *, char *, int);
    auto names = reinterpret_cast<NamesFn>(dlsym(module, "abcPluginWindowNames"));
    ASSERT_NE(names, nullptr);
    char moduleName[300], className[300], windowName[300];
    names(moduleName, className, windowName, 300);
    EXPECT_STREQ(moduleName, "abc");
    EXPECT_STREQ(className, "DCDF7F48-842B-461A-8728-48A398E28834_abc");
    EXPECT_STREQ(windowName, "ThreadRunnerWindow_abc");
    dlclose(module);
}

TEST_F(KThreadRunnerForMessageTest, WindowLivesOnTheWorkerAndAllowsCopyDataFromLowerLevels)
{
    std::atomic<QThread *> worker{nullptr};
    std::atomic<DWORD> workerId{0};
    runner->postTask(
        [&](const volatile bool &) {
            worker = QThread::currentThread();
            workerId = GetCurrentThreadId();
        },
        KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return worker.load() != nullptr; }));
    EXPECT_NE(worker.load(), QThread::currentThread());
    EXPECT_EQ(messageRunner->window(), foundWindow());
    EXPECT_EQ(GetWindowThreadProcessId(foundWindow(), nullptr), workerId.load());
    EXPECT_EQ(kplatform::control::messageFilterAction(foundWindow(), WM_COPYDATA), MSGFLT_ALLOW);
}

TEST_F(KThreadRunnerForMessageTest, CopyDataReachesLiveObserversAsAMap)
{
    Observer first;
    Observer second;
    auto *gone = new Observer;
    runner->addObserver(&first);
    runner->addObserver(&second);
    runner->addObserver(gone);
    delete gone;
    EXPECT_EQ(sendCopyData(35, QByteArray("hello")), TRUE);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return first.received.size() == 1 && second.received.size() == 1; }));
    const QVariantMap data = first.received.first();
    EXPECT_EQ(data.value(QStringLiteral("runner")).toString(), QStringLiteral("message"));
    const QVariantMap message = data.value(QStringLiteral("message")).toMap();
    EXPECT_EQ(message.value(QStringLiteral("type")).type(), QVariant::LongLong);
    EXPECT_EQ(message.value(QStringLiteral("type")).toLongLong(), 35);
    EXPECT_EQ(message.value(QStringLiteral("content")).toString(), QStringLiteral("hello"));
    EXPECT_EQ(second.received.first(), data);
}

TEST_F(KThreadRunnerForMessageTest, EmptyCopyDataGivesEmptyContent)
{
    Observer observer;
    runner->addObserver(&observer);
    EXPECT_EQ(sendCopyData(0xFFFFFFFFu, QByteArray()), TRUE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return observer.received.size() == 1; }));
    const QVariantMap message = observer.received.first().value(QStringLiteral("message")).toMap();
    EXPECT_EQ(message.value(QStringLiteral("content")).toString(), QString());
    EXPECT_EQ(message.value(QStringLiteral("type")).toLongLong(), 0xFFFFFFFFll); // zero-extended
}

TEST_F(KThreadRunnerForMessageTest, OtherMessagesGetTheDefaultAnswerAndNotifyNobody)
{
    Observer observer;
    runner->addObserver(&observer);
    EXPECT_EQ(SendMessageW(foundWindow(), WM_USER + 9, 1, 2), 0);
    EXPECT_EQ(SendMessageW(foundWindow(), WM_GETTEXTLENGTH, 0, 0),
              static_cast<LRESULT>(KThreadRunnerForMessage::windowName().size()));
    testsupport::processEventsFor(50);
    EXPECT_TRUE(observer.received.isEmpty());
}

TEST_F(KThreadRunnerForMessageTest, CopyDataFromASimulatedProcessArrives)
{
    Observer observer;
    runner->addObserver(&observer);
    const DWORD pid = kplatform::control::createProcess(u"zolq.exe", u"/opt/office/zolq.exe");
    LRESULT answer = 0;
    std::thread other([&] {
        kplatform::control::ScopedProcess scope(pid);
        const QByteArray text("from another process");
        COPYDATASTRUCT data{5, static_cast<DWORD>(text.size()), const_cast<char *>(text.constData())};
        DWORD_PTR result = 0;
        SendMessageTimeoutW(foundWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000,
                            &result);
        answer = static_cast<LRESULT>(result);
    });
    other.join();
    EXPECT_EQ(answer, TRUE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return observer.received.size() == 1; }));
    EXPECT_EQ(
        observer.received.first().value(QStringLiteral("message")).toMap().value(QStringLiteral("content")),
        QStringLiteral("from another process"));
}

TEST_F(KThreadRunnerForMessageTest, DelayedTaskDoesNotRunEarlyAtTheEnd)
{
    std::atomic<bool> ran{false};
    runner->postDelayTask([&](const volatile bool &) { ran = true; }, 10000, KTEST_HERE);
    messageRunner = nullptr;
    runner.reset();
    EXPECT_FALSE(ran.load());
    // The window went with the runner.
    EXPECT_EQ(foundWindow(), nullptr);
}

TEST_F(KThreadRunnerForMessageTest, ALaterRunnerRegistersItsWindowAgain)
{
    runner.reset();
    ASSERT_EQ(foundWindow(), nullptr);
    auto again = KThreadRunner::createRunner(QStringLiteral("message"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return IsWindow(foundWindow()); }));
}

} // namespace

#include "kthreadrunnerformessage_test.moc"
