// The core application's cache-file manager: the bytes of files the host
// reads for its modules (theme files among them).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QObject>
#include <QString>

class KHOST_API KCacheFileManager : public QObject
{
    Q_OBJECT
public:
    explicit KCacheFileManager(QObject *parent = nullptr);

    // The whole contents of the file; empty when it cannot be read.
    QByteArray getFileContent(const QString &path);
};
