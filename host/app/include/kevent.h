// The host's own events and their delivery up an object tree.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QEvent>

class QObject;

// An event of one of the host's own types (0x8000 and above).
class KHOST_API KEvent : public QEvent
{
public:
    explicit KEvent(int type) : QEvent(static_cast<QEvent::Type>(type)) {}
};

// Sends `event` to `object` and, while no receiver accepts it, to each parent
// in turn (with `toChildren`, then also to the children of `object`, depth
// first); true when one accepted it. The event is marked ignored before each
// delivery, so a receiver accepts it with QEvent::accept().
KHOST_API bool sendPropagatedEvent(QObject *object, QEvent *event, bool toChildren);
