#include "kuserinfoqueryresult.h"

#include "kuserinfohelper.h"

namespace FabroTr {

namespace {
const char kAllInfo[] = "all_info";
const char kUserLogined[] = "user_logined";
} // namespace

void KUserInfoQueryResult::reset()
{
    m_result.clear();
    m_result.insert(QLatin1String(kAllInfo), QVariantMap());
}

QVariantMap KUserInfoQueryResult::allInfo() const
{
    return m_result.value(QLatin1String(kAllInfo)).toMap();
}

int KUserInfoQueryResult::state() const
{
    const auto logined = m_result.constFind(QLatin1String(kUserLogined));
    if (logined != m_result.cend() && !logined.value().toBool())
        return StateNoLogin;
    return KUserInfoHelper::HandleAllInfoState(allInfo());
}

QString KUserInfoQueryResult::stateName() const
{
    switch (state()) {
    case StateOk:
        return QStringLiteral("ok");
    case StateNoLogin:
        return QStringLiteral("nologin");
    case StateNoHardwareNet:
        return QStringLiteral("noHardwareNet");
    default:
        return QStringLiteral("error");
    }
}

QString KUserInfoQueryResult::requestId() const
{
    return allInfo().value(QStringLiteral("zolq-fabro-request-id")).toString();
}

QString KUserInfoQueryResult::failReason() const
{
    if (state() == StateNoHardwareNet)
        return QStringLiteral("network_no_hardware_net");
    const QString timeoutKey = QStringLiteral("network_timeout");
    const QString errorKey = QStringLiteral("network_error");
    if (!m_result.contains(errorKey) && !m_result.contains(timeoutKey))
        return QStringLiteral("empty");
    if (m_result.value(timeoutKey).toBool())
        return QStringLiteral("network_timeout");
    if (m_result.value(errorKey).toUInt() != 0)
        return QStringLiteral("network_error");
    if (m_result.value(QStringLiteral("decrypt_error")).toBool())
        return QStringLiteral("decrypt_error");
    return requestId();
}

} // namespace FabroTr
