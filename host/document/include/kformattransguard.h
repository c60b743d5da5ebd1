// Undo steps of the host's document model.
//
// KFormatTransGuard: start() opens an undo level on the active document of the
// core application; commit() closes it, and the outermost level becomes one
// step of the document's undo record under the guard's name. A started guard
// destroyed without commit rolls back every change made to the document since
// its start, nested guards' committed changes included. Guards nest: an inner
// commit merges into the outer level.
//
// KFormatStaticTransGuard: the process-wide static transaction of the host.
// While it is active (the host program or a test begins it through
// khost::control::beginStaticTransaction) a guard's commit only renames the
// static step to the guard's name: nothing is committed until the static
// transaction ends (khost::control::endStaticTransaction commits it as one step).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QPointer>
#include <QString>

class IKApplication;
class KCoreApplication;
class KxDocument;

class KHOST_API KFormatTransGuard
{
public:
    // `autoStart` true starts the guard at once.
    KFormatTransGuard(KCoreApplication *app, const QString &stepName, bool autoStart = true);
    // The object model's core application (KxApplication::coreApplication)
    // stands for the host's core application; null as null.
    KFormatTransGuard(IKApplication *app, const QString &stepName, bool autoStart = true);
    ~KFormatTransGuard();
    KFormatTransGuard(const KFormatTransGuard &) = delete;
    KFormatTransGuard &operator=(const KFormatTransGuard &) = delete;

    // False without core application or active document.
    bool start();
    // False when not started; a second commit does nothing.
    bool commit();
    bool isStarted() const { return m_started; }

private:
    KCoreApplication *m_app;
    QString m_name;
    QPointer<KxDocument> m_document;
    int m_mark = -1;
    bool m_started = false;
};

class KHOST_API KFormatStaticTransGuard
{
public:
    static KFormatStaticTransGuard *instance();

    bool isActive() const { return m_active; }
    QString stepName() const { return m_name; }
    // Renames the static step; nothing while inactive.
    void setStepName(const QString &name);

    // The host's side (khost::control).
    bool begin(KxDocument *document, const QString &name);
    bool end();

private:
    KFormatStaticTransGuard() = default;
    bool m_active = false;
    QString m_name;
    QPointer<KxDocument> m_document;
    int m_mark = -1;
};
