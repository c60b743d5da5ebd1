// The back-off gate in front of one asynchronous operation of the cloud sync.
//
// The gate counts consecutive failures of the operation it guards as a level.
// Up to four failures in a row every call passes; from five on a call passes
// only when the level's waiting time (1, 5, 10, 20, 30 minutes, then 60 from
// level 10 on) has gone by since the last call that passed. A success sets the
// level back to 0; so does every sign-in, sign-out or switch of user. A refused
// call changes nothing.
//
// wrap() returns a function that runs the operation through a gate of its own;
// the gate lives as long as that function (and its copies).
// Guarantees: a refused call answers inside the call (failure: code 1 or
// false); a call let through answers when the operation does, and the gate
// counts the result after the caller's completion has returned.
// Thread-safety: the user-interface thread (the login signal arrives there too).
#pragma once

#include "cloudfilestask.h"

#include <QObject>
#include <QtGlobal>

#include <functional>

namespace clpbrd {

class KAdapterFlowControl : public QObject
{
    Q_OBJECT
public:
    // Times come from the module's clock (fabro::currentMSecsSinceEpoch),
    // which tests pin or shift.
    KAdapterFlowControl();

    // True: refuse now. A pass records now as the last pass.
    bool isBarriered();

    qint64 lastPassTime() const { return m_lastPassTime; }
    int level() const { return m_level; }
    // Counts the guarded operation's result: a failure raises the level, a success clears it.
    void recordResult(bool failed);

    // The waiting time of a level in minutes (levels outside 0..10 as the nearest end).
    static int waitMinutes(int level);

public slots:
    void onLoginStatusChanged();

private:
    qint64 m_lastPassTime = 0;
    int m_level = 0;
};

class KAdapterFlowControlRunCloudFiles : public KAdapterFlowControl
{
    Q_OBJECT
public:
    using Impl = std::function<void(std::function<void(UploadCloudFilesCode)>)>;

    // Code 1 counts as a failure, any other code as a success.
    static Impl wrap(Impl impl);
};

class KAdapterFlowControlBool : public KAdapterFlowControl
{
    Q_OBJECT
public:
    using Impl = std::function<void(std::function<void(bool)>)>;

    // false counts as a failure.
    static Impl wrap(Impl impl);
};

} // namespace clpbrd
