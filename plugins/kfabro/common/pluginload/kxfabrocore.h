// The bridge to the resource service's core library, "kfabrocore" (a plug-in
// of the suite; its binary interface is kfabrocore.h of the host layer).
//
// The first instance() loads the library from the suite's plug-in folder
// (unless a module of that name is in the process already), calls its factory
// export "CreateFabroCoreInstance" once and keeps the instance it returns;
// loading is not tried again. A library that cannot be loaded is reported once
// as "fabrocore_load" and leaves the bridge without instance: every forwarding
// call then gives its empty answer. There is no guard against faults raised by
// the library's own start-up code while it loads: on this system such a fault
// ends the process.
//
// When the application quits (aboutToQuit) the bridge goes and instance()
// answers null for the rest of the process; the library stays loaded.
// Thread-safety: the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class KFabroCoreFeature;

namespace fabro {

class KxFabroCorePrivate;

class KxFabroCore : public QObject
{
    Q_OBJECT
public:
    // The bridge; null after the application quit or without application object.
    static KxFabroCore *instance();

    // The core instance's feature of a resource type number, or null.
    KFabroCoreFeature *resourceFeature(int resourceType);
    // The object web widgets follow for user information, or null.
    QObject *userInfoBroadcaster();

    // Applies a downloaded resource described by `args` ("type", "path",
    // "extInfo" with "nUgcFromDoc" and "resInfo"): the feature's own result
    // (0 = applied), or 6 for a type without number, 15 while the active
    // document is a shared online document, 14 without core instance or
    // feature, 5 for a feature that is not available.
    int applyResource(const QVariantMap &args);
    // The available feature's information for args "type"; empty otherwise.
    QVariantMap getFeatureInfoMap(const QVariantMap &args);

private slots:
    void onTerm();

private:
    explicit KxFabroCore(QObject *parent);
    ~KxFabroCore() override;
    bool loadCoreLibrary();
    bool loadLibraryGuarded(const QString &path);

    KxFabroCorePrivate *d;
};

// The resource type number of a type text (the service's table), -1 when it has none.
int resourceTypeFromName(const QString &resType);

} // namespace fabro
