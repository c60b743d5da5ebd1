// The host's registry of live browser containers, by page flag: the host
// finds the views of its add-ons' pages through it.
// Entries go with their containers.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <kxwebviewcontainer.h>

class KHOST_API KxWebViewHost : public QObject
{
    Q_OBJECT
public:
    // The process's registry, made on first use.
    static KxWebViewHost *instance();

    // Registers a container under a page flag; `text` is kept for the host's
    // callers. A container already registered under the flag is not added twice.
    void addInstance(const QString &flag, KxWebViewContainer *container, const QString &text);
    // The live containers of a flag, in the order they were added.
    QList<KxWebViewContainer *> instances(const QString &flag) const;

private:
    KxWebViewHost() = default;

    struct Entry
    {
        QString flag;
        QPointer<KxWebViewContainer> container;
        QString text;
    };
    QList<Entry> m_entries;
};
