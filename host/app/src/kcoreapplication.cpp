/*
 * The first application constructed becomes the process-wide instance; later ones leave it in
 * place, and only the registered object clears it when destroyed.
 */
#include "khostservices.h"

#include <kcoreapplication.h>

#include <QAtomicPointer>

namespace {
QAtomicPointer<KCoreApplication> g_instance;
} // namespace

KCoreApplication::KCoreApplication(QObject *parent) : QObject(parent)
{
    g_instance.testAndSetOrdered(nullptr, this);
    khost::detail::attachServices(this);
}

KCoreApplication::~KCoreApplication()
{
    g_instance.testAndSetOrdered(this, nullptr);
}

KCoreApplication *KCoreApplication::instance()
{
    return g_instance.loadAcquire();
}
