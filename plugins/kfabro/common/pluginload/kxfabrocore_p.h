// The bridge's state: the library handle and the core instance it made.
#pragma once

#include <QLibrary>
#include <QObject>

class KFabroCoreInstance;

namespace fabro {

class KxFabroCorePrivate : public QObject
{
    Q_OBJECT
public:
    explicit KxFabroCorePrivate(QObject *parent) : QObject(parent), library(new QLibrary(this)) {}

    QLibrary *library;
    KFabroCoreInstance *core = nullptr;
};

} // namespace fabro
