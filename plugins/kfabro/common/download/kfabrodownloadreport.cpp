// The statistics event, the log lines and the route tracing of KFabroDownloader.
#include "kfabrodownloader.h"

#include "kfabroclock.h"
#include "kfabrocommonhelper.h"
#include "kfabrolog.h"

#include <krt/krt.h>
#include <kxloggerlite.h>

#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const char kEventName[] = "fabro_common_res_download";
const char kLogTag[] = "KFabroDownloader";
// The suite's cloud-service program, in its program folder below the
// installation root, and the switch that makes it run its route tracing.
const char kCloudServiceProgram[] = "/office6/zolqcloudsvr";
const char kRouteTracePlugin[] = "--plugin=routetrace";

} // namespace

qint64 diskFreeBytes(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return 0;
    const std::u16string folder = QDir::toNativeSeparators(path).toStdU16String();
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(folder.c_str()), &available, nullptr, nullptr))
        return 0;
    return static_cast<qint64>(available.QuadPart);
}

QHash<QString, QString> KFabroDownloader::reportFields(Outcome outcome,
                                                       const KDownloadErrorInfo *hostError) const
{
    QHash<QString, QString> fields;
    const qint64 now = fabro::currentMSecsSinceEpoch();
    fields.insert(QStringLiteral("mod_name"), QCoreApplication::applicationName());
    fields.insert(QStringLiteral("app_id"), m_param.plgName);
    fields.insert(QStringLiteral("app_ver"), m_param.plgVersion);
    const QString uri =
        hostError ? hostError->detail
                  : (m_tryCount >= 1 && m_tryCount <= m_urls.size() ? m_urls.at(m_tryCount - 1) : QString());
    fields.insert(QStringLiteral("uri"), uri);
    fields.insert(QStringLiteral("try_count"), QString::number(m_tryCount));
    fields.insert(QStringLiteral("down_result"),
                  outcome == Outcome::Success ? QStringLiteral("ok") : QStringLiteral("error"));
    fields.insert(QStringLiteral("down_error_code"),
                  hostError ? QString::number(hostError->errorCode) : QString());
    fields.insert(QStringLiteral("down_error_msg"), hostError ? hostError->errorMsg : QString());
    if (hostError)
        fields.insert(QStringLiteral("http_status"), QString::number(hostError->httpStatus));

    QString applyCode;
    QString applyMsg;
    switch (outcome) {
    case Outcome::Success:
    case Outcome::HostError:
        applyCode = QStringLiteral("0");
        break;
    case Outcome::Timeout:
        break;
    case Outcome::Md5Plain:
        applyCode = QStringLiteral("-1");
        applyMsg = QStringLiteral("md5 error");
        break;
    case Outcome::Md5Unzipped:
        applyCode = QStringLiteral("-1");
        applyMsg = QStringLiteral("md5 error ") + m_md5Detail;
        break;
    case Outcome::Unzip:
        applyCode = QStringLiteral("-2");
        applyMsg = QStringLiteral("unzip error ") + m_unzipDetail;
        break;
    case Outcome::Rename:
        applyCode = QStringLiteral("-3");
        applyMsg = QStringLiteral("rename error");
        break;
    }
    fields.insert(QStringLiteral("apply_code"), applyCode);
    if (outcome != Outcome::HostError)
        fields.insert(QStringLiteral("apply_msg"), applyMsg);
    fields.insert(QStringLiteral("duration"), QString::number(now - m_startTime));
    fields.insert(QStringLiteral("res_resp_id"), m_param.respId);
    fields.insert(QStringLiteral("res_type"), m_param.resType);
    fields.insert(QStringLiteral("res_id"), m_param.resId);
    fields.insert(QStringLiteral("res_size"), QString::number(m_param.resSize));
    fields.insert(QStringLiteral("timestamp"), QString::number(m_startTime));
    fields.insert(QStringLiteral("cur_progress"), QString::number(m_currentProgress));
    fields.insert(QStringLiteral("time_out"),
                  outcome == Outcome::Timeout ? QStringLiteral("yes") : QString());
    if (outcome == Outcome::HostError || outcome == Outcome::Timeout)
        fields.insert(QStringLiteral("disk_size"), QString::number(diskFreeBytes(m_savePath)));
    return fields;
}

void KFabroDownloader::addReportConstants(QHash<QString, QString> &fields)
{
    fields.insert(QStringLiteral("samplerate"), QStringLiteral("2.0"));
    fields.insert(QStringLiteral("version"), QStringLiteral("1.0"));
}

void KFabroDownloader::sendReport(QHash<QString, QString> params)
{
    addReportConstants(params);
    if (KFabroCommonHelper *helper = KFabroCommonHelper::instance())
        helper->sendDataReport(QLatin1String(kEventName), params, 0, 0, KDcProbability_1);
}

void KFabroDownloader::writeLog(int level, const QString &head, const QHash<QString, QString> &fields) const
{
    QStringList parts{head};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        parts << it.key() << QStringLiteral(":") << it.value() << QStringLiteral(";");
    const QString text = parts.join(QLatin1Char(' '));
    KxLoggerLite::writeMsg(level == KFabroLog::Info ? KxLoggerLite::Info : KxLoggerLite::Error,
                           QLatin1String(kLogTag), text);
    KFabroLog::instance()->log(text, level);
}

void KFabroDownloader::startTraceTool(const QString &url, const QString &appText, int errorCode)
{
    const QString root = krt::dirs::officeInstallRoot();
    if (root.isEmpty())
        return;
    // Separate arguments, never one command line: the address and the texts
    // come from the network and the caller.
    const QStringList arguments{QLatin1String(kRouteTracePlugin), appText, QString::number(errorCode),
                                QUrl(url).host(QUrl::FullyDecoded)};
    krt::startDetachedProgram(root + QLatin1String(kCloudServiceProgram), arguments);
}
