#include "kmoduleownedobjects.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace {

// A static of the module: destroyed when the module is unloaded or the process ends.
struct ModuleOwnedObjects
{
    QList<QPointer<QObject>> objects;
    ~ModuleOwnedObjects()
    {
        for (const QPointer<QObject> &object : objects)
            delete object.data();
    }
};

ModuleOwnedObjects &moduleOwnedObjects()
{
    static ModuleOwnedObjects owned;
    return owned;
}

} // namespace

namespace fabro {

void deleteWithModule(QObject *object)
{
    moduleOwnedObjects().objects.append(object);
}

} // namespace fabro
