// One upload or download that the cloud-documents client runs in the
// background, as the clipboard's cloud proxy tracks it until it ends.
//
// Records are ordered and compared by taskId alone: two records with the same
// taskId are the same key of the proxy's table, whatever their other fields.
#pragma once

#include <QString>

namespace clpbrd {

struct TransferTask
{
    QString taskId;  // the client's id of the transfer
    QString message; // handed to the completion callback
    bool isDownload = false;

    bool operator<(const TransferTask &other) const { return taskId < other.taskId; }
    bool operator==(const TransferTask &other) const { return taskId == other.taskId; }
    bool operator!=(const TransferTask &other) const { return !(*this == other); }
};

} // namespace clpbrd
