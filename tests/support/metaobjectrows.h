// Checks a class's meta-object against a row of its declared interface: the
// class name, the base, and its own members in declaration order with kind,
// access, signature and argument names; it declares no properties or
// enumerations of its own unless the row lists them.
#pragma once

#include <QMetaMethod>
#include <QMetaObject>

#include <string>
#include <vector>

struct MetaMember
{
    QMetaMethod::MethodType type;
    QMetaMethod::Access access;
    std::string signature;     // normalised, as moc writes it
    std::string argumentNames; // joined by ","; empty for unnamed arguments
};

struct MetaClassRow
{
    const QMetaObject *meta;
    std::string className;
    std::string baseName;
    std::vector<MetaMember> members; // in declaration order
    std::vector<std::string> properties{};
    std::vector<std::string> enumerators{};
};

constexpr auto MetaSignal = QMetaMethod::Signal;
constexpr auto MetaSlot = QMetaMethod::Slot;
constexpr auto MetaInvokable = QMetaMethod::Method;
constexpr auto MetaPublic = QMetaMethod::Public;
constexpr auto MetaProtected = QMetaMethod::Protected;
constexpr auto MetaPrivate = QMetaMethod::Private;

// GoogleTest expectations for every difference, traced by the class name.
void expectMetaClassRow(const MetaClassRow &row);
