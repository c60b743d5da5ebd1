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

namespace kacctoutsdk {
class KAccountSdkProxy;
}
class KCloudSvrProxy;
class KCacheFileManager;
class KDcInfoC;
class KDomainMgr;
class KHoovClient;
class KicWrapper;
class KPluginManager;
class KUserInfoNotifier;
class KxDocument;

class KHOST_API KCoreApplication : public QObject
{
    Q_OBJECT
public:
    explicit KCoreApplication(QObject *parent = nullptr);
    ~KCoreApplication() override;

    // The live core application, or null.
    static KCoreApplication *instance();

    // The account SDK, or null when the host has none.
    kacctoutsdk::KAccountSdkProxy *getAccountSDK();
    // The cloud-documents client's login interface, or null when the host has none.
    virtual KHoovClient *getHoovClient();
    // The statistics channel, or null when the host gives none.
    KDcInfoC *getDcInfo();
    // The domain manager, or null.
    KDomainMgr *getDomainMgr();
    // The plug-in manager, or null.
    KPluginManager *getPluginMgr();
    // The cloud-documents client's asynchronous calls, or null when the host has none.
    KCloudSvrProxy *getCloudSvrProxy();
    // The document the user works on, or null when none is open
    // (khost::control::openDocument). Defined by the document model
    // (khost_document): its callers link it.
    KxDocument *activeDocument();
    // The announcer of user-information changes, or null when the host gives none.
    KUserInfoNotifier *getUserInfoNotifier();
    // The cache-file manager, or null when the host gives none.
    KCacheFileManager *getCacheFileManager();
    // The switch service, or null when the host gives none.
    KicWrapper *getKicWrapper();

signals:
    // Another document became the active one (the document model emits it,
    // khost::control::openDocument and activateDocument): its id
    // (KxDocument::docId).
    void documentActivated(const QString &docId);
};
