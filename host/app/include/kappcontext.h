// The launch context of an app of the suite (kappmgr.h): what an app is
// started with. Its parameter map crosses to the in-app platform as text
// (KxApplication::TavroRunApp) in the form switchMapToString writes.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

class KHOST_API KAppContext : public QObject
{
    Q_OBJECT
public:
    explicit KAppContext(QObject *parent = nullptr);

    // A parameter map as compact JSON text (an object with the map's keys in
    // order; nested maps and lists stay nested, numbers and booleans keep
    // their type, other values become their text); "" for an empty map.
    static QString switchMapToString(const QVariantMap &params);
};
