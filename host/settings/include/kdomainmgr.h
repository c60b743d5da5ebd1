// The host's domain manager: the URL of each service key, from the host profile
// (group "domains" of host.ini). Thread-safety: any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>
#include <QString>
#include <QStringList>

class KHOST_API KDomainMgr : public QObject
{
    Q_OBJECT
public:
    explicit KDomainMgr(QObject *parent = nullptr);

    // The URL for the key; empty for a key the profile does not name.
    QString getDomainUrl(const QString &key) const;
    // The URL of every key the profile names, in key order.
    QStringList getAllDomainUrls() const;
};
