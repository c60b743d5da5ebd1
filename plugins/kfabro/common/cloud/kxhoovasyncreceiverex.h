// The resource service's receiver of cloud-documents replies (see
// kxhoovasyncreceiver.h for what a receiver guarantees).
#pragma once

#include "kxhoovasyncreceiver.h"

class KxHoovAsyncReceiverEx : public KxHoovAsyncReceiverBase
{
    Q_OBJECT
public:
    explicit KxHoovAsyncReceiverEx(QObject *parent = nullptr);

private slots:
    void onGetStorageInfoResult(bool bOk, const QString &requestId,
                                const zolq::hoov::GetStorageInfoResult &result);
    void onGetWorkspaceStatusResult(bool bOk, const QString &requestId,
                                    const zolq::hoov::GetWorkspaceStatusResult &result);
    void onGetCorpSpecialResult(bool bOk, const QString &requestId,
                                const zolq::hoov::GetCorpSpecialResult &result);
};
