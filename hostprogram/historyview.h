// The clipboard history as a page shows it: the rows of the add-on's list
// answer (page message 9), each completed from the item's "itemdata" file in
// its item folder (type, source program, text), where the pages read them too.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

struct HistoryRow
{
    int number = 0; // 1-based, as shown
    bool isFolder = false;
    QString md5;      // of an item; empty for a folder
    QString folderId; // the folder an item is filed in, or the folder itself
    QString folderName;
    int type = 0;     // the type bits (0 when the item's record could not be read)
    QString source;   // the program that copied it
    qint64 time = 0;  // milliseconds since the epoch
    QString text;     // the item's plain text; a folder's name
    QStringList tags;
    bool favorite = false;
    int count = 0; // a folder's items
};

class HistoryView
{
public:
    // "<office home>/fabroclipboard/default": where the add-on keeps one folder per item.
    static QString historyFolder();

    // The rows of a list answer in its order; item rows read their "itemdata"
    // under `historyFolder`.
    static QList<HistoryRow> fromListAnswer(const QVariantMap &answer, const QString &historyFolder);
    // The "totalCnt" of a list answer.
    static int totalCount(const QVariantMap &answer);

    // An item md5 as the add-on makes it (32 lower-case hexadecimal digits):
    // only such a value from an answer names an item folder.
    static bool isItemMd5(const QString &md5);

    // "text", "html+table", "picture", "folder", ...
    static QString typeName(int type);
    // "hh:mm:ss" today, "yyyy-MM-dd hh:mm" before.
    static QString timeText(qint64 msecs);
    // The rows as a table: #, md5 (first 8 digits), type, source, time, text, notes.
    static QString table(const QList<HistoryRow> &rows);
};
