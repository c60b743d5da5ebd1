// The host's statistics channel and device identifiers.
//
// postGeneralEvent records every event in the order it arrives
// (khost::control::postedEvents); nothing leaves the process.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QHash>
#include <QString>

// The sampling of an event: one in this many is sent.
enum KDcProbability : unsigned
{
    KDcProbability_1 = 1,
    KDcProbability_100 = 100,
    KDcProbability_1000 = 1000
};

class KHOST_API KDcInfoC
{
public:
    // The process-wide channel; never null.
    static KDcInfoC *instance();

    void postGeneralEvent(const QString &eventName, const QHash<QString, QString> &params, unsigned first,
                          unsigned second, KDcProbability probability, bool flag);

private:
    KDcInfoC() = default;
};

// Identifiers of this installation, from the host profile ("device" in
// host.ini): made up once and kept when the profile has none.
class KHOST_API KDcInfoCDetail
{
public:
    static QString getHdid();    // the device id
    static QString getMC();      // the machine code
    static QString getVersion(); // the suite's version
};
