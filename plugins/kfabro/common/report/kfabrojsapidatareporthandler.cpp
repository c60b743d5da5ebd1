#include "kfabrojsapidatareporthandler.h"

#include "kfabrocommonhelper.h"

#include <kxwebviewjscontext.h>

KFabroJSApiDataReportHandler::KFabroJSApiDataReportHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxJSApiDataReportHandler(parent, jsObject)
{}

void KFabroJSApiDataReportHandler::dataWarehouseSend(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString eventName = args.value(QStringLiteral("eventName")).toString();
    if (eventName.isEmpty()) {
        context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("failed"));
        context.reply().insert(QStringLiteral("errormsg"), QStringLiteral("eventName is empty"));
        return;
    }

    QHash<QString, QString> params;
    for (const QVariant &element : args.value(QStringLiteral("content")).toList()) {
        const QVariantMap item = element.toMap();
        if (!item.isEmpty())
            params.insert(item.value(QStringLiteral("attribute")).toString(),
                          item.value(QStringLiteral("value")).toString());
    }

    KFabroCommonHelper *helper = KFabroCommonHelper::instance();
    if (eventName.contains(QLatin1String("onlineicon"))) {
        const QString group =
            helper->isDeviceInAbTestGroup(false) ? QStringLiteral("A") : QStringLiteral("B");
        params.insert(QStringLiteral("devabtest"), QStringLiteral("%1_").arg(group) + abTestExperimentId());
    }

    unsigned sampling = 1;
    if (args.contains(QStringLiteral("prob")))
        sampling = args.value(QStringLiteral("prob")).toUInt();
    if (sampling != 1 && sampling != 100 && sampling != 1000)
        sampling = 1;

    helper->sendDataReport(eventName, params, 0, 0, static_cast<KDcProbability>(sampling));
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
}
