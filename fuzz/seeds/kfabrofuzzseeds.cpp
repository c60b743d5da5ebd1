// Writes the seed corpus of every fuzz target: kfabrofuzzseeds <folder> makes
// <folder>/<target>/ with a few inputs each, built the way the tests build
// their inputs (their shared builders) and the module writes its own files
// (its writers), so the fuzzer starts from well-formed inputs of every kind.
#include "clipboardtestsupport.h"
#include "compressedbodies.h"
#include "ziptesting.h"

#include "hoovwire.h"
#include "itemarchive.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kpluginloadinfo.h"
#include "kxfavoritestorage.h"
#include "kxfolderdata.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include <hoov_types.h>
#include <hoovclient_types.h>
#include <khost/khostprofile.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

// Absolute corpus folder, set once in main before the first builder runs; seed() appends the
// target's name to it.
QString g_out;
// Counts seeds over all targets together, so numbers are unique in the whole corpus and a single
// target's folder normally shows gaps.
int g_written = 0;

// Writes one input as <corpus>/<target>/seed-NNN, making the folder on first use. The number comes
// from the order of calls: the first call, for "itemdata", gives itemdata/seed-001. Adding a call
// in the middle renumbers all later seeds, and files of an earlier run are overwritten only where
// target and number agree. Three digits is a minimum width, so the thousandth seed would be
// seed-1000.
void seed(const char *target, const QByteArray &bytes)
{
    const QString folder = g_out + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(QStringLiteral("%1/seed-%2").arg(folder).arg(++g_written, 3, 10, QLatin1Char('0')));
    // A short write counts as a failure too. The program stops with code 1 at the first one, so a
    // zero exit code means that each seed() call wrote its full input.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        exit(1);
    }
}

// Gives an empty array for a file that cannot be opened, so a writer that made no file leads to an
// empty seed and not to a stop.
QByteArray readBack(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts one byte in front of the payload, by which the target picks how to read the rest: selector
// 37 with "{}" becomes the three bytes 0x25, '{', '}'.
QByteArray withSelector(quint8 selector, const QByteArray &bytes)
{
    return QByteArray(1, static_cast<char>(selector)) + bytes;
}

// Each entry is an itemquery seed, and pageSeeds also takes entries 0 and 2 by index for its
// command seeds, so reordering the list changes those as well. Besides ordinary filters the
// entries hold a negative limit and offset, and the characters % and _, which are wildcards in an
// SQL LIKE.
const char *const kConditions[] = {
    R"({"requestKey":"k1","type":2,"limit":10})",
    R"({"type":65536,"offset":1,"nolimit":1})",
    R"({"realtext":"alpha gam %_","beginTime":1,"endTime":1800000000000})",
    R"({"tag":"t%","folderid":"f1","source":"other","showstate":2,"deleteMark":0,"userFilter":true})",
    R"({"excludeType":4,"limit":-3,"offset":-1})",
    R"({"data":[{"id":"0123456789abcdef0123456789abcdef","folderid":"f1","tag":"a;b"}]})",
};

// Only the md5, type and content vary; the other values are fixed so that repeated runs build the
// same record.
clpbrd::KxMultiItemData sampleItem(const QString &md5, int type, const QString &content)
{
    clpbrd::KxMultiItemData item;
    item.md5 = md5;
    item.type = type;
    item.content = content;
    item.source = QStringLiteral("zolq.exe");
    item.time = 1700000000000;
    item.realText = QStringLiteral("some copied text");
    item.version = 0;
    return item;
}

// Works in one item folder throughout, and the steps build on each other: the archive made near
// the end packs what the earlier steps left there, together with 13_1 and sub/inner.txt. Moving
// the archive step up would make its seed poorer.
void itemSeeds()
{
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString folder = itemFolderPath(md5, false);
    QDir().mkpath(folder);
    // Each pass writes the same itemdata file, so it must be read back before the next pass
    // replaces it. Type 4 gets a file name as content, the other two get markup.
    for (int type : {2, 4, 0x20}) {
        clpbrd::KxMultiItemData item = sampleItem(md5, type, type == 4 ? QStringLiteral("13_1.png")
                                                                      : QStringLiteral("<b>text</b>"));
        writeItemData(&item);
        seed("itemdata", readBack(itemFilePath(folder, QStringLiteral("itemdata"))));
    }
    // An older record, which the reader upgrades and writes back.
    seed("itemdata", R"({"md5":"0123456789abcdef0123456789abcdef","type":32,"version":0,"time":5})");

    QFile list(itemFilePath(folder, QStringLiteral("ft.lst")));
    clpbrd::KxMultiClipDiskConnecter::writeFormatListFile(
        list, {{QStringLiteral("HTML Format"), QStringLiteral("49161_1")}, {QStringLiteral("13"), QStringLiteral("13_1")}});
    seed("formatlist", readBack(list.fileName()));
    // Written by hand to put a path that climbs out of the folder, a number and an array where the
    // list above has plain file names.
    seed("formatlist", R"({"PNG":"../outside","x":3,"y":["13_1"]})");

    clpbrd::KxMultiClipDiskConnecter connecter;
    for (int type : {2, 4}) {
        // Removes the previous record first; otherwise a pass that wrote nothing would seed the
        // other type's record a second time.
        QFile::remove(itemFilePath(folder, QStringLiteral("viewdata")));
        connecter.saveViewData(sampleItem(md5, type, QStringLiteral("C:/clip/default/13_1.png")));
        seed("viewdata", readBack(itemFilePath(folder, QStringLiteral("viewdata"))));
    }

    // The archive of an item folder, as the cloud sync uploads it.
    QDir(folder).mkpath(QStringLiteral("sub"));
    QFile data(itemFilePath(folder, QStringLiteral("13_1")));
    data.open(QIODevice::WriteOnly);
    data.write(testsupport::patternedBytes(300));
    // QFile buffers what is written, so this file and the inner one are closed before zipDirectory
    // reads them from disk.
    data.close();
    QFile sub(QDir(folder).filePath(QStringLiteral("sub/inner.txt")));
    sub.open(QIODevice::WriteOnly);
    sub.write("inner");
    sub.close();
    const QString archive = QDir::tempPath() + QStringLiteral("/item.zip");
    // When the archive cannot be made its seed is left out, and the numbers of all later seeds
    // move down by one.
    if (zipDirectory(archive, folder))
        seed("itemarchive", readBack(archive));
    const QString scratch = QDir::tempPath() + QStringLiteral("/scratch.zip");
    // Mixes a normal entry with one that climbs to the parent folder and one with a drive letter,
    // names that an extractor must not follow out of its target folder.
    seed("itemarchive", ziptesting::zipOf({{"itemdata", "{}"}, {"../up", "x"}, {"C:/drive", "y"}}, scratch));
}

void mediumSeeds()
{
    // Selector bytes follow the fuzz target's table of kinds.
    seed("mediumcodec", withSelector(0, testsupport::patternedBytes(64)));
    seed("mediumcodec", withSelector(1, "the file's content"));
    seed("mediumcodec", withSelector(2, testsupport::patternedBytes(700)));
    // Four bytes of little-endian number, then the path as UTF-8: 0x12 is stored as 12 00 00 00
    // whatever the byte order of the machine.
    QByteArray storage(4, '\0');
    qToLittleEndian<quint32>(0x12, storage.data());
    seed("mediumcodec", withSelector(3, storage + storageFilePath(QStringLiteral("copy.stg")).toUtf8()));
    QImage image(4, 3, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; without the fill the PNG seed would hold random
    // memory and differ between runs.
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    seed("mediumcodec", withSelector(4, png));
    // A 16-byte header with 8, 1000 and 500 at offsets 0, 4 and 8; the last four bytes stay zero.
    // The metafile bits follow directly.
    QByteArray picture(16, '\0');
    qToLittleEndian<qint32>(8, picture.data());
    qToLittleEndian<qint32>(1000, picture.data() + 4);
    qToLittleEndian<qint32>(500, picture.data() + 8);
    seed("mediumcodec", withSelector(5, picture + testsupport::windowsMetafileBits(1)));
    seed("mediumcodec", withSelector(6, testsupport::enhancedMetafileBits(2)));

    seed("ddrrecord", testsupport::ddrRecord(0xC000, testsupport::kindPayload(2)) +
                          testsupport::ddrRecord(0xD000, testsupport::cellRangePayload(0, 9999, 0, 300)));
    // The length 4 is given explicitly because the payload starts with zero bytes, at which a
    // plain C string would end.
    seed("ddrrecord", testsupport::ddrRecord(0xC000, QByteArray("\x00\x00\x00\xD0", 4)) +
                          testsupport::ddrRecord(0xD000, testsupport::cellRangePayload(-2, 7999, 4, 0xFFFF)));
    seed("ddrrecord", testsupport::ddrRecord(0x4242, QByteArray(10, 'z'), 100));
}

void pageSeeds()
{
    for (const char *condition : kConditions)
        seed("itemquery", condition);
    // Whether the payload is base64 or plain text depends on the command: here 9 and 46 are
    // encoded and the others are not, in agreement with the table below.
    seed("pagecommand", withSelector(9, QByteArray(kConditions[0]).toBase64()));
    seed("pagecommand", withSelector(8, R"({"md5":"0123456789abcdef0123456789abcdef","collect":true})"));
    seed("pagecommand", withSelector(37, R"({"msg":5,"data":"x"})"));
    // The length counts 32 hex digits, the zero byte and the four letters of "tail", 37 in all;
    // without it the array would end before the zero.
    seed("pagecommand", withSelector(6, QByteArray("0123456789abcdef0123456789abcdef\0tail", 37)));
    seed("pagecommand", withSelector(46, QStringLiteral("{\"name\":\"文件\"}").toUtf8().toBase64()));
    seed("pagecommand", withSelector(47, "{\"switches\":[1,2]}"));
    seed("pagecommand", withSelector(34, R"({"data":[{"md5":"a"},{"md5":"b"}]})"));

    // The running add-on's commands, in the encodings the pages use.
    const QByteArray md5 = "0123456789abcdef0123456789abcdef";
    // One row per seed; a command may appear twice, as 9 does with two conditions. Requests are
    // kept readable here and encoded only in the loop below. md5 is a QByteArray so that + can
    // join it with the raw literals on both sides.
    const struct
    {
        quint8 command;
        QByteArray request; // base64 for the base64 commands
        bool base64;
    } commands[] = {
        {3, QByteArray(), false},
        {9, kConditions[0], true},
        {9, kConditions[2], true},
        {11, R"({"requestKey":"k11","limit":1})", false},
        {42, R"({"requestKey":"k","folder":"Docs"})", true},
        {43, R"({"requestKey":"k","id":")" + md5 + R"(;;x","folderid":"f1"})", true},
        {44, R"({"requestKey":"d","folderid":"f1"})", true},
        {45, R"({"requestKey":"r","folderid":"f1","folder":"Renamed"})", true},
        {46, R"({"requestKey":"l","offset":0,"limit":10})", true},
        {48, R"({"requestKey":"e","folderid":"f1","extend":1})", true},
        {25, R"({"requestKey":"t","tag":"red"})", true},
        {26, R"({"requestKey":"u"})", true},
        {27, R"({"requestKey":"s","md5":")" + md5 + R"(","tag":"red;blue"})", true},
        {16, R"({"md5":")" + md5 + R"(","deletemark":1})", false},
        {51, R"({"md5":")" + md5 + R"(","used":true})", false},
        {47, R"({"switches":["a"]})", false},
        {37, R"({"msg":35,"data":"x"})", false},
        {52, R"({"x":1})", false},
        {6, md5, false},
        {33, md5 + ";" + md5, false},
        {7, QByteArray(), false},
    };
    // A row with an empty request still gives a seed of one byte, the command alone.
    for (const auto &c : commands)
        seed("pagesession", withSelector(c.command, c.base64 ? c.request.toBase64() : c.request));
}

void wireSeeds()
{
    zolq::hoov::CloudItem item;
    item.groupId = "g";
    item.id = "id-1";
    item.name = "name.docx";
    item.size = 1234;
    item.category = {"a", "b"};
    item.extraParam = {{"k", "v"}};
    // Assigning an optional Thrift field directly does not raise its __isset flag, and a Thrift
    // writer leaves out optional fields whose flag is down, so both flags are raised by hand.
    item.__isset.category = true;
    item.__isset.extraParam = true;
    seed("hoovrecord", withSelector(1, QByteArray::fromStdString(zolq::hoov::writeRecord(item))));
    zolq::hoov::GetInfoListResult list;
    list.itemInfos = {item, item};
    seed("hoovrecord", withSelector(4, QByteArray::fromStdString(zolq::hoov::writeRecord(list))));
    zolq::hoov::GroupInfo group;
    group.name = "group";
    seed("hoovrecord", withSelector(2, QByteArray::fromStdString(zolq::hoov::writeRecord(group))));

    const QString scratch = QDir::tempPath() + QStringLiteral("/download.zip");
    seed("zip", ziptesting::zipOf({{"version", "1.2.0"}, {"js/", ""}, {"js/app.js", "new"}}, scratch));
    seed("zip", ziptesting::zipOf({{"payload.txt", testsupport::patternedBytes(2000)}}, scratch));

    // The five bodies below carry this same JSON, plain or compressed, so they differ in the
    // decoding they ask for.
    const QByteArray json = R"({"result":"ok","data":{"zolq-fabro-request-id":"r-1","list":[1,2.5,"x"]}})";
    seed("httpbody", withSelector(0, json));
    seed("httpbody", withSelector(1, testsupport::deflated(json, true)));
    seed("httpbody", withSelector(4, testsupport::deflated(json, false)));
    seed("httpbody", withSelector(2, testsupport::gzipped(json)));
    // Leading spaces are legal in JSON, so the value is unchanged, while a small compressed body
    // grows to over 4000 bytes.
    seed("httpbody", withSelector(3, testsupport::gzipped(QByteArray(4000, ' ') + json)));
}

void stateSeeds()
{
    KPluginLoadInfo info;
    info.loaderInfo.insert(QStringLiteral("kfabroclipboard"),
                           QVariantMap{{QStringLiteral("triggerStamps"), QVariantList{qint64(1700000000000), qint64(1700000100000)}},
                                       {QStringLiteral("loadStamp"), qint64(1700000000000)},
                                       {QStringLiteral("mockedLoadLists"), QVariantList{QStringLiteral("1.0")}},
                                       {QStringLiteral("historyLoadLists"), QVariantList{}}});
    QByteArray segment(1024, '\0');
    segment.data();
    // Seeds the whole 1024-byte segment, not just the record in it; if writeTo refuses, there is
    // no seed.
    if (info.writeTo(segment))
        seed("pluginloadinfo", segment);

    // The lines vary what a parser has to accept: "/" or "-" before a switch, "=" or ":" after it,
    // upper and lower case, quoted arguments and backslashes before quotes.
    const QString lines[] = {
        QStringLiteral("fabrohost.exe /tr=3 /qc:") + QString::fromLatin1(QByteArray("{\"a\":1}").toBase64()),
        QStringLiteral("\"C:\\Program Files\\x.exe\" -TR:0 /q \"quoted arg\" rest"),
        QStringLiteral("/tr=12 /QC=\\\"a b\\\\\" tail"),
    };
    // The bytes are the line's UTF-16 units in the machine's byte order without a terminator, two
    // per unit: "/tr=3" would take 10 bytes.
    for (const QString &line : lines)
        seed("hostcommandline",
             QByteArray(reinterpret_cast<const char *>(line.utf16()), line.size() * 2));
}


// A favourites database as another computer uploads it, written by the store
// itself: items, tags and their maps, folders and their maps, tombstones.
QByteArray favouritesDatabase(bool full)
{
    const QString path = QDir::tempPath() + QStringLiteral("/made.db");
    // Both calls use the same path, so a file left there would be opened and added to instead of a
    // new database being started.
    QFile::remove(path);
    {
        clpbrd::KxFavoriteStorage store;
        store.open(path);
        const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        clpbrd::KxTagData tag;
        tag.tag = QStringLiteral("work");
        tag.timestamp = 1700000000000LL;
        store.addTag(tag.tag, tag);
        clpbrd::KxFolderData folder;
        folder.folderid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
        folder.folder = QStringLiteral("Drafts");
        folder.timestamp = 1700000000000LL;
        store.addFolder(folder);
        // Without `full` the database holds just the tag and the folder; the item, the maps and
        // the tombstones come on top. The folder map needs the folder added above.
        if (full) {
            clpbrd::KxMultiItemData item = sampleItem(md5, 2, QStringLiteral("<b>text</b>"));
            store.insert(md5, &item);
            store.addAutoCloudItem(md5, &item);
            // The list names the tag added above and one that was never added and looks like a
            // path.
            store.setTagMap(md5, QStringLiteral("work;../x"));
            store.setFolderMap(md5, folder.folderid);
            store.addDeleteRecord(QStringLiteral("fedcba9876543210fedcba9876543210"));
            store.addDeleteRecord(QStringLiteral("../not-an-md5"));
            store.addFolderDeleteRecord(QStringLiteral("{99999999-2222-3333-4444-555555555555}"));
            store.addTagMapDeleteRecord(QStringLiteral("fedcba9876543210fedcba9876543210"));
        }
        // The store is closed, and then destroyed at the end of the block, before the file is read
        // back, so that the bytes are those of a finished database.
        store.close();
    }
    const QByteArray bytes = readBack(path);
    QFile::remove(path);
    return bytes;
}

// The digest as 32 lower-case hex digits.
QByteArray md5Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

void cloudSeeds()
{
    // Selector byte: even, the library's md5 matches the file; odd, it does not.
    const QByteArray small = favouritesDatabase(false);
    // Used again below, where the resource list's first record carries the md5 of exactly these
    // bytes.
    const QByteArray full = favouritesDatabase(true);
    seed("clouddatabase", withSelector(0, small));
    seed("clouddatabase", withSelector(0, full));
    seed("clouddatabase", withSelector(1, full));
    // Half a database under an even selector: the md5 agrees with the cut file, so the damage is
    // left for the database reader to meet.
    seed("clouddatabase", withSelector(0, full.left(full.size() / 2)));

    seed("resourcelist", R"({"result":"ok","data":[]})");
    seed("resourcelist", R"({"result":"ok","data":[{"url":"https://storage/db/u1/x","md5":")" + md5Of(full) +
                             R"("},{"url":"second","md5":"00"}]})");
    seed("resourcelist", R"({"data":[{"url":7,"md5":null},[]]})");
    seed("resourcelist", R"({"data":"none"})");

    // Selector bytes follow the fuzz target's table of answers.
    seed("cloudanswer", withSelector(0, R"(finished|{"success":["a|b"],"failed":[]})"));
    seed("cloudanswer", withSelector(0, R"(notask|{"success":[],"failed":[{"id":"1"}]})"));
    seed("cloudanswer", withSelector(0, "running|{}"));
    zolq::hoov::HoovIpcResult state;
    state.state = zolq::hoov::IpcResultCode::Succeeded;
    state.resultMap = {{"status", "1"}, {"taskId", "t-1"}};
    seed("cloudanswer", withSelector(1, QByteArray::fromStdString(zolq::hoov::writeRecord(state))));
    zolq::hoov::GetInfoListResult listing;
    listing.state = zolq::hoov::IpcResultCode::Succeeded;
    zolq::hoov::CloudItem folder;
    folder.id = "f-1";
    folder.type = "folder";
    folder.name = "fabroclipboardcloud";
    zolq::hoov::CloudItem file;
    file.id = "i-1";
    file.fileId = "file-1";
    file.type = "file";
    file.name = "0123456789abcdef0123456789abcdef";
    file.size = 4096;
    file.mtime = 1700000000000;
    // A copy of `file`, so both share the id and fileId; only the name, which climbs out of the
    // folder, and the negative size differ.
    zolq::hoov::CloudItem outside = file;
    outside.name = "../0123456789abcdef0123456789abcdef";
    outside.size = -5;
    listing.itemInfos = {folder, file, outside};
    seed("cloudanswer", withSelector(2, QByteArray::fromStdString(zolq::hoov::writeRecord(listing))));
}
} // namespace

// Returns 2 for wrong usage and 0 when done; a failed write ends the program with 1 from seed().
// The order of the builder calls fixes the seed numbers.
int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set before the application object is made, because Qt reads the rules when it starts up. The
    // program's own errors go through fprintf and still show.
    qputenv("QT_LOGGING_RULES", "*=false");
    QCoreApplication app(argc, argv);
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir root;
    // QDir::tempPath() follows TMP on Windows and TMPDIR on Unix. Setting both sends the builders'
    // scratch files into `root`, which deletes them when main returns.
    qputenv("TMP", root.path().toLocal8Bit());
    qputenv("TMPDIR", root.path().toLocal8Bit());
    // Points the host profile into the temporary folder before any builder runs, so module code
    // does not write into the user's real profile.
    khost::HostProfile::setRoot(root.path() + QStringLiteral("/profile"));
    itemSeeds();
    mediumSeeds();
    pageSeeds();
    wireSeeds();
    stateSeeds();
    cloudSeeds();
    // Done while `root` still exists, so the profile never points at a deleted folder.
    khost::HostProfile::setRoot(QString());
    printf("%d seeds in %s\n", g_written, qPrintable(g_out));
    return 0;
}
