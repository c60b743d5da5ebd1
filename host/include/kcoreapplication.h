// The host's core application object: the entry to the suite's services.
//
// The host program (or a test) creates one; module code reaches it through
// KCoreApplication::instance(), which is null while none exists, as in a
// process without the suite's core application. Each service's accessor sits
// beside the others below and returns a process-wide stand-in owned by this
// object.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>

class KCloudSvrProxy;

class KHOST_API KCoreApplication : public QObject
{
    Q_OBJECT
public:
    explicit KCoreApplication(QObject *parent = nullptr);
    ~KCoreApplication() override;

    // The live core application, or null.
    static KCoreApplication *instance();

    // The cloud-documents client, or null when the host has none.
    KCloudSvrProxy *getCloudSvrProxy();
};
