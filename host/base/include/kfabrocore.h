// The binary interface of the resource service's core library, "kfabrocore"
// (installed as a plug-in of the suite): its one export and the two interfaces
// of the objects it makes.
//
// The library exports the C function named by kFabroCoreFactoryName, of type
// CreateFabroCoreInstanceFunction: it makes the library's one core instance
// (null on failure), which stays owned by the library for the life of the
// process; callers never delete it. Features and the broadcaster belong to the
// instance in the same way.
//
// Thread-safety: the UI thread, as the library's callers.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

// The core instance's user-information object: web widgets connect to its
// signal; the library emits each new user-information map on the UI thread.
class KHOST_API KFabroUserInfoBroadcaster : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void broadcastUserInfo(const QVariantMap &info);
};

// The work of one resource type.
class KFabroCoreFeature
{
public:
    // Whether the feature can serve now; `flags` is 0 for the ordinary question.
    virtual bool isAvailable(int flags) = 0;
    // Applies the resource at `path` to the open document; 0 when applied,
    // otherwise a code of the library's own.
    virtual int apply(const QString &path, const QVariantMap &args) = 0;
    // What the feature tells the pages about itself.
    virtual QVariantMap infoMap() = 0;

protected:
    ~KFabroCoreFeature() = default;
};

class KFabroCoreInstance
{
public:
    // The feature of a resource type number (the service's type table), or null.
    virtual KFabroCoreFeature *feature(int resourceType) = 0;
    // The object whose signal broadcastUserInfo(const QVariantMap &) web widgets
    // follow (a KFabroUserInfoBroadcaster), or null.
    virtual QObject *userInfoBroadcaster() = 0;

protected:
    ~KFabroCoreInstance() = default;
};

extern "C" {
typedef KFabroCoreInstance *(*CreateFabroCoreInstanceFunction)();
}

constexpr const char kFabroCoreFactoryName[] = "CreateFabroCoreInstance";
