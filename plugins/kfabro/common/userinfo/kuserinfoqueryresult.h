// The record the user-information service keeps and hands to its callers: the
// configuration in force when it was set up and the result map of the last
// query.
//
// Result map keys (absent until set; reset removes them all and puts back an
// empty "all_info"): "all_info" (the answer object as a map), "user_logined"
// (bool), "network_timeout" (bool), "network_error" (the network error code),
// "http_statu" (the HTTP status, -1 for none), "decrypt_error" (bool).
// States: 0 "ok", 1 "error", 2 "nologin", 3 "noHardwareNet".
// Thread-safety: a value type.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace FabroTr {

struct KUserInfoConfig
{
    QString clientName; // the client part of "rmsp"; empty: not configured
    QString moduleName; // given to the API-visit reports
    QString moduleVersion;
    QString pid;      // the form field "pid"
    QStringList urls; // tried in order; more than two are refused
};

class KUserInfoQueryResult
{
public:
    enum State
    {
        StateOk = 0,
        StateError = 1,
        StateNoLogin = 2,
        StateNoHardwareNet = 3
    };

    const KUserInfoConfig &config() const { return m_config; }
    void setConfig(const KUserInfoConfig &config) { m_config = config; }

    const QVariantMap &resultMap() const { return m_result; }
    void setValue(const QString &key, const QVariant &value) { m_result.insert(key, value); }

    // Empties the result map and puts an empty "all_info" back; the
    // configuration stays.
    void reset();
    // "all_info" as a map; empty when absent.
    QVariantMap allInfo() const;
    // 2 when "user_logined" is present and false; otherwise the state of allInfo().
    int state() const;
    // The name of state(): "ok", "error", "nologin" or "noHardwareNet".
    QString stateName() const;
    // "zolq-fabro-request-id" of allInfo(); empty when absent.
    QString requestId() const;
    // Why the record is not a success, or its request id: the first of
    // "network_no_hardware_net" (state 3), "empty" (no attempt parsed since the
    // reset), "network_timeout", "network_error", "decrypt_error", requestId().
    QString failReason() const;

private:
    KUserInfoConfig m_config;
    QVariantMap m_result;
};

} // namespace FabroTr
