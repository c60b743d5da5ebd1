// A paste from the history as the user sees it: page command 8 for a text and
// HTML item, sent to the module's listener window by a page of "zolq.exe", until
// the Ctrl+V reaches the editor of another program ("vyp.exe"), minus the
// panel's "postDelay". The history holds 10,000 items (rows and item folders);
// before each paste another program copies, so that every paste rebuilds the
// clipboard from the item folder. The module is the real one, on the
// platform's session, in this process.
//
//   paste_benchmark [--benchmark_filter=...] [--items=N]
#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"
#include "kxlocalstorage.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"
#include "mainwindow.h"

#include <khost/khostprofile.h>
#include <ksettings.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ole2.h>
#include <windows.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kplatform::control::ClipboardData;
using kplatform::control::ReceivedKey;
using kplatform::control::SimulatedApplication;

int g_items = 10000;

QString md5Of(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray toBytes(const std::vector<unsigned char> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
}

void writeItemRecord(const QString &md5, const QString &text)
{
    clpbrd::KxMultiItemData item;
    item.md5 = md5;
    item.type = 0x3;
    item.content = QStringLiteral("<b>%1</b>").arg(text);
    item.realText = text;
    item.source = QStringLiteral("zolq.exe");
    item.time = 1700000000000;
    if (!writeItemData(&item))
        std::abort();
}

// One item folder as a capture of text and HTML leaves it, without the capture.
void writeHistoryItem(const QString &md5, const QString &text)
{
    const QString folder = getDefaultItemDir() + md5;
    QDir().mkpath(folder);
    const std::u16string utf16 = text.toStdU16String();
    const QByteArray unicode(reinterpret_cast<const char *>(utf16.c_str()),
                             static_cast<int>((utf16.size() + 1) * 2));
    const QByteArray html = toBytes(ClipboardData::html("<b>" + text.toStdString() + "</b>").bytes);
    const QString htmlFile = QStringLiteral("%1_1").arg(clpbrd::cfHtmlFormat);
    writeFile(folder + QStringLiteral("/13_1"), unicode);
    writeFile(folder + QStringLiteral("/1_1"), text.toUtf8() + QByteArray(1, '\0'));
    writeFile(folder + QLatin1Char('/') + htmlFile, html);
    QFile list(folder + QStringLiteral("/ft.lst"));
    clpbrd::KxMultiClipDiskConnecter::writeFormatListFile(
        list, {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
               {QStringLiteral("CF_TEXT"), QStringLiteral("1_1")},
               {QStringLiteral("HTML Format"), htmlFile}});
    writeItemRecord(md5, text);
}

// The history rows, in one transaction past the store (the fill is not measured).
void fillHistoryRows(const QStringList &md5s)
{
    {
        clpbrd::KxLocalStorage store;
        store.open(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
    }
    sqlite3 *db = nullptr;
    const QString path = getClipboardHomeDir() + QStringLiteral("clipbrd.db");
    if (sqlite3_open16(path.utf16(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, deletemark, "
                       "tag, folderid, showstate, userid) VALUES (?, 3, ?, 'zolq.exe', ?, ?, 0, '', '', 2, NULL)",
                       -1, &insert, nullptr);
    for (int i = 0; i < md5s.size(); ++i) {
        const std::string id = md5s.at(i).toStdString();
        const std::string text = "history item " + std::to_string(i);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, ("<b>" + text + "</b>").c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, 1700000000000LL + i * 80000LL);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

int keyDowns(const SimulatedApplication &application, WPARAM key)
{
    int count = 0;
    for (const ReceivedKey &received : application.receivedKeys())
        count += received.message == WM_KEYDOWN && received.wParam == key;
    return count;
}

template <typename Condition> bool runEventsUntil(Condition condition)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The session, the history and the started module, made once.
struct Session
{
    QTemporaryDir dir;
    std::unique_ptr<SimulatedApplication> page;
    std::unique_ptr<SimulatedApplication> editor;
    std::unique_ptr<SimulatedApplication> bystander;
    HWND listener = nullptr;
    QString md5;
    std::vector<unsigned char> command;
    int postDelay = 0;
    int copies = 0;

    Session()
    {
        qputenv("TMP", (dir.path() + QStringLiteral("/tmp")).toLocal8Bit());
        qputenv("TMPDIR", (dir.path() + QStringLiteral("/tmp")).toLocal8Bit());
        QDir().mkpath(dir.path() + QStringLiteral("/tmp"));
        khost::HostProfile::setRoot(dir.path() + QStringLiteral("/profile"));
        {
            // The module's start trims the history to "clipbrdCacheDataNum"
            // items (1000 by default), and the pasted item is the oldest.
            KPluginsSettings settings;
            settings.beginGroup(QStringLiteral("ksmartresourceshop"));
            settings.setValue(QStringLiteral("clipbrdCacheDataNum"), 10 * g_items);
            settings.endGroup();
        }
        kplatform::control::resetSession();
        OleInitialize(nullptr);
        page = std::make_unique<SimulatedApplication>(u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
        editor = std::make_unique<SimulatedApplication>(u"vyp.exe", u"C:\\Program Files\\Zolq\\vyp.exe");
        bystander = std::make_unique<SimulatedApplication>(u"qir.exe", u"C:\\Program Files\\Zolq\\qir.exe");

        // The pasted item is a real capture of a copy in "zolq.exe".
        const std::string text = "The quarterly figures, as discussed, are in the table below.";
        page->copy({ClipboardData::unicodeText(QString::fromStdString(text).toStdU16String()),
                    ClipboardData::html("<p><b>" + text + "</b></p>")});
        md5 = clpbrd::KxMultiClipDiskConnecter().clipboard2Disk(nullptr);
        if (!isItemMd5(md5))
            std::abort();
        writeItemRecord(md5, QString::fromStdString(text));
        QStringList md5s{md5};
        for (int i = 1; i < g_items; ++i) {
            const QString other = md5Of(QStringLiteral("history item %1").arg(i));
            writeHistoryItem(other, QStringLiteral("history item %1").arg(i));
            md5s.append(other);
        }
        fillHistoryRows(md5s);

        clpbrd::KClpBrdModule *module = clpbrd::KClpBrdModule::instance();
        module->onHostMessage(0, QString());
        module->start();
        postDelay = module->panel()->postDelay();
        listener = FindWindowW(u"FabroClipboardWnd", nullptr);
        const QByteArray request = QStringLiteral("{\"md5\":\"%1\",\"collect\":false}").arg(md5).toUtf8();
        command.assign(request.begin(), request.end());
    }

    ~Session()
    {
        clpbrd::KClpBrdModule::destroyInstance();
        page.reset();
        editor.reset();
        bystander.reset();
        OleUninitialize();
        kplatform::control::resetSession();
        khost::HostProfile::setRoot(QString());
    }

    // Another program's copy: the next paste must rebuild the clipboard.
    void copyElsewhere()
    {
        const std::u16string text = u"copied elsewhere " + QString::number(++copies).toStdU16String();
        bystander->copy({ClipboardData::unicodeText(text)});
        SetForegroundWindow(bystander->window());
    }

    void sendPaste()
    {
        page->sendCopyData(listener, 8, command, reinterpret_cast<WPARAM>(editor->window()));
    }
};

Session *g_session = nullptr;

// Command 8 until the V of Ctrl+V has reached the editor, less "postDelay".
void BM_Command8ToCtrlV(benchmark::State &state)
{
    Session &session = *g_session;
    for (auto _ : state) {
        session.copyElsewhere();
        const int before = keyDowns(*session.editor, 'V');
        const size_t pastes = session.editor->pastes().size();
        const Clock::time_point start = Clock::now();
        session.sendPaste();
        if (!runEventsUntil([&] { return keyDowns(*session.editor, 'V') > before; })) {
            state.SkipWithError("no Ctrl+V reached the editor");
            break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count() - session.postDelay / 1000.0);
        // The editor's paste ends before the next copy.
        runEventsUntil([&] { return session.editor->pastes().size() > pastes; });
    }
    state.counters["postDelay_ms"] = session.postDelay;
}

// Command 8 until the editor has read the item from the clipboard, less "postDelay".
void BM_Command8ToPasted(benchmark::State &state)
{
    Session &session = *g_session;
    for (auto _ : state) {
        session.copyElsewhere();
        const size_t pastes = session.editor->pastes().size();
        const Clock::time_point start = Clock::now();
        session.sendPaste();
        if (!runEventsUntil([&] { return session.editor->pastes().size() > pastes; })) {
            state.SkipWithError("the editor pasted nothing");
            break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count() - session.postDelay / 1000.0);
    }
    state.counters["postDelay_ms"] = session.postDelay;
}

// The restore alone: the item folder back on the clipboard.
void BM_Disk2Clipboard(benchmark::State &state)
{
    Session &session = *g_session;
    clpbrd::KxMultiClipDiskConnecter connecter;
    for (auto _ : state) {
        state.PauseTiming();
        session.copyElsewhere();
        state.ResumeTiming();
        if (!connecter.disk2Clipboard(session.md5, false)) {
            state.SkipWithError("restore failed");
            break;
        }
    }
}

// Each paste waits its "postDelay" in real time: a fixed count keeps a run short.
BENCHMARK(BM_Command8ToCtrlV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Command8ToPasted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Disk2Clipboard)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--items=", 8) == 0)
            g_items = std::max(1, std::atoi(argv[i] + 8));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_session = new Session;
    benchmark::RunSpecifiedBenchmarks();
    delete g_session;
    benchmark::Shutdown();
    return 0;
}
