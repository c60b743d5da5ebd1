/*
 * Checks a key and value store kept in an SQL database file, and the script object that hands it
 * out. The fixture seeds and inspects the file through khost::control, so what the store reports
 * can be compared with what the file holds. Key texts are comma-separated lists that are split
 * before any lookup. The last test needs no store: it follows closeWindow to the window that it
 * closes.
 */
#include <gtest/gtest.h>

#include <khost/control/bridge.h>
#include <kxcommonjsapi.h>
#include <vmolite/kxlocalstorage.h>
#include <kxwebviewjsapirunner.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace control = khost::control;
using vmolite::KxLocalStorage;

namespace {

// Gives each test its own temporary directory with three rows. They are seeded as b, a, c, out of
// key order, so an answer in the order a, c cannot come from insertion order.
class LocalStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(control::seedWebStorage(path(), {{QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("20")},
                                                     {QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("10")},
                                                     {QStringLiteral("c"), QStringLiteral("3"), QStringLiteral("30")}}));
    }
    QString path() const { return m_dir.filePath(QStringLiteral("localstorage.db")); }

    QTemporaryDir m_dir;
};

// One split case. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct KeyTextCase
{
    const char *name;
    const char *keyText;
    QStringList keys;
};

class KeyTextTest : public ::testing::TestWithParam<KeyTextCase>
{
};

TEST_P(KeyTextTest, SplitsIntoKeys)
{
    EXPECT_EQ(KxLocalStorage::splitKeyText(QString::fromUtf8(GetParam().keyText)), GetParam().keys);
}

// Splitting trims, drops empty pieces and keeps the first of repeated keys. It does not sort:
// "b,a,b" gives b, a. Text with nothing but separators gives an empty list, not a list with an
// empty key.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyTextTest,
    ::testing::Values(KeyTextCase{"One", "a", {QStringLiteral("a")}},
                      KeyTextCase{"SeveralTrimmed", " a , b,c ", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
                      KeyTextCase{"EmptyPiecesSkipped", ",,a,,", {QStringLiteral("a")}},
                      KeyTextCase{"RepeatedOnce", "b,a,b", {QStringLiteral("b"), QStringLiteral("a")}},
                      KeyTextCase{"Empty", "", {}},
                      KeyTextCase{"OnlySeparators", " , ", {}}),
    [](const ::testing::TestParamInfo<KeyTextCase> &info) { return std::string(info.param.name); });

TEST_F(LocalStorageTest, BatchGetAnswersTheFoundKeysInKeyOrder)
{
    KxLocalStorage storage(path());
    QStringList keys, values, stamps;
    // The three lists run in parallel, one index per found row. The request c, missing, a answers
    // a, c with values 1, 3 and stamps 10, 30; the unknown key takes no slot and is no failure.
    ASSERT_TRUE(storage.webStorageBatchGet(QStringLiteral("c, missing, a"), keys, values, stamps));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(values, (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(stamps, (QStringList{QStringLiteral("10"), QStringLiteral("30")}));
}

TEST_F(LocalStorageTest, KeysAreValuesNotSql)
{
    KxLocalStorage storage(path());
    QStringList keys, values, stamps;
    // There is no comma in this text, so it is one key that no row has. Pasted into a statement it
    // would match every row; the empty answer shows that it was compared as a value.
    ASSERT_TRUE(storage.webStorageBatchGet(QStringLiteral("a' OR '1'='1"), keys, values, stamps));
    EXPECT_TRUE(keys.isEmpty());
    ASSERT_TRUE(storage.webStorageBatchDel(QStringLiteral("x' OR 1=1 --")));
    EXPECT_EQ(control::webStorageEntries(path()).size(), 3);
    // Quotes and semicolons are legal in a key: the row is added as the fourth and the table is
    // still there to be counted.
    ASSERT_TRUE(storage.webStorageSet(QStringLiteral("q'\"; DROP TABLE localstorage_v0; --"), QStringLiteral("v")));
    EXPECT_EQ(control::webStorageEntries(path()).size(), 4);
}

TEST_F(LocalStorageTest, BatchDeleteRemovesOnlyTheNamedKeys)
{
    KxLocalStorage storage(path());
    ASSERT_TRUE(storage.webStorageBatchDel(QStringLiteral("a,c,missing")));
    const auto entries = control::webStorageEntries(path());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].key, QStringLiteral("b"));
}

TEST_F(LocalStorageTest, AWriteStampsTheTimeAndReplaces)
{
    KxLocalStorage storage(path());
    ASSERT_TRUE(storage.webStorageSet(QStringLiteral("a"), QStringLiteral("new")));
    QStringList keys, values, stamps;
    ASSERT_TRUE(storage.webStorageBatchGet(QStringLiteral("a"), keys, values, stamps));
    // Must stop the test on a mismatch, because stamps[0] is read next and an empty list has no
    // such element.
    ASSERT_EQ(values, QStringList{QStringLiteral("new")});
    bool ok = false;
    // The seeded stamp was 10, so a thirteen-digit number proves that the write replaced the stamp
    // along with the value.
    EXPECT_GT(stamps[0].toLongLong(&ok), 1600000000000LL);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(storage.webStorageSet(QString(), QStringLiteral("v"))) << "an empty key is refused";
}

TEST_F(LocalStorageTest, AnUnusableFileAnswersFalse)
{
    // Starts with an old entry, so that an empty list afterwards proves the clearing happens even
    // when the call fails.
    QStringList keys{QStringLiteral("stale")}, values, stamps;
    KxLocalStorage noPath{QString()};
    EXPECT_FALSE(noPath.webStorageBatchGet(QStringLiteral("a"), keys, values, stamps));
    EXPECT_TRUE(keys.isEmpty()) << "the lists are cleared first";
    // The parent folders do not exist and the store does not create them, so both reading and
    // deleting fail.
    KxLocalStorage noFolder(m_dir.filePath(QStringLiteral("missing/folder/localstorage.db")));
    EXPECT_FALSE(noFolder.webStorageBatchGet(QStringLiteral("a"), keys, values, stamps));
    EXPECT_FALSE(noFolder.webStorageBatchDel(QStringLiteral("a")));

    const QString broken = m_dir.filePath(QStringLiteral("broken.db"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be opened but holds no database, so this failure differs from a
    // missing path. It is closed before the store reads it, so that the bytes are on disk.
    file.write(QByteArray(4096, 'x'));
    file.close();
    KxLocalStorage notADatabase(broken);
    EXPECT_FALSE(notADatabase.webStorageBatchGet(QStringLiteral("a"), keys, values, stamps));
}

// A script object whose storage lives where the test says.
class StorageApi : public vmolite::KxCommonJsApi
{
public:
    using vmolite::KxCommonJsApi::KxCommonJsApi;
    // Empty until a test sets it; with an empty path localStorage() answers null.
    QString path;
    QString localStoragePath() const override { return path; }
};

TEST_F(LocalStorageTest, TheScriptObjectKeepsOneStoreAtItsPath)
{
    StorageApi withoutPath(nullptr);
    EXPECT_EQ(withoutPath.localStorage(), nullptr);
    StorageApi api(nullptr);
    api.path = path();
    vmolite::KxLocalStorage *storage = api.localStorage();
    ASSERT_NE(storage, nullptr);
    // The second request must give the same pointer, so callers share one store and may keep the
    // pointer while the script object lives.
    EXPECT_EQ(api.localStorage(), storage);
    EXPECT_EQ(storage->databasePath(), path());
}

TEST(CloseWindow, ClosesTheWindowThePageSitsIn)
{
    QWidget window;
    window.show();
    // The object gets the inner widget, yet the outer window must close: the top-level window is
    // looked up from the widget.
    QWidget *inner = new QWidget(&window);
    StorageApi api(nullptr, inner);
    api.closeWindow();
    EXPECT_FALSE(window.isVisible());

    QWidget other;
    other.show();
    KxWebViewJsApiRunner runner(&other);
    StorageApi byRunner(&runner);
    byRunner.closeWindow();
    EXPECT_FALSE(other.isVisible()) << "the runner's window when the object has none";

    StorageApi alone(nullptr);
    alone.closeWindow(); // nothing to close
}

} // namespace
