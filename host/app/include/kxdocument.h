// A document open in the host application, as far as the module sees it: its
// name and its collection of named values (the document's custom properties).
//
// Documents belong to the core application that opened them
// (khost::control::openDocument) and die with it; KCoreApplication::
// activeDocument names the current one. Each named value carries the type code
// of the host's document-property model: 1 integer, 2 boolean, 3 date, 4 text,
// 5 floating point.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class KHOST_API KxDocument : public QObject
{
    Q_OBJECT
public:
    enum NamedValueType
    {
        TypeInteger = 1,
        TypeBoolean = 2,
        TypeDate = 3,
        TypeText = 4,
        TypeFloat = 5
    };

    struct NamedValue
    {
        QString name;
        QVariant value;
        int type;
    };

    KxDocument(const QString &name, QObject *parent);

    QString name() const { return m_name; }

    // The named values in collection order (the host counts them from 1).
    QList<NamedValue> namedValues() const { return m_namedValues; }
    // Replaces the value of the first item of that name, or appends an item.
    void setNamedValue(const QString &name, const QVariant &value, int type = TypeText);

    // Whether it is a shared online document, which several people edit at once.
    bool isCoop() const { return m_coop; }
    void setCoop(bool coop) { m_coop = coop; }

private:
    QString m_name;
    QList<NamedValue> m_namedValues;
    bool m_coop = false;
};
