// What the transfer bridges share: the host task they start and the progress
// they report.
#pragma once

#include <kdownloadmgr.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace fabro {
namespace detail {

struct TransferRequest
{
    QString url;
    int operation = 5;
    bool withAccountCookie = false; // only ever sent to the service's own hosts
    QString savePath;
    QString uploadFilePath;
    QByteArray uploadData;
    QVariantMap headers; // name to text, sent in key order; an empty text is sent as an empty value
    int timeoutMs = -1;  // > 0: the task's time limit
};

// Makes the host task and a task object for it, with `parent` as its parent
// (the object is attached, not run).
KDownloadTask *createTransferTask(const TransferRequest &request, QObject *parent);

// received * 100 / total, truncated and kept within 0 ... 100; 0 without a total.
int progressPercent(qint64 totalBytes, qint64 receivedBytes);

// The answer's headers as a map; a later header of a name replaces an earlier one.
QVariantMap responseHeaderMap(const KDownloadTask *task);

} // namespace detail
} // namespace fabro
