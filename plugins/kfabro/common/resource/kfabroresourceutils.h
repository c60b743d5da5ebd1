// The process-wide utility object of the resource service's document side:
// the resource shop's plug-in settings and what the pages and service windows
// share about the open document.
// Thread-safety: the UI thread.
#pragma once

#include <QObject>
#include <QString>

class KFabroResourceUtils : public QObject
{
    Q_OBJECT

public:
    // Made on first use, without parent; lives until the process ends.
    static KFabroResourceUtils *instance();

    // Merges {key: {"displayMarkEncrypt": value}} into the "internal" (or,
    // with external, the "external") part of the plug-in setting
    // "kfabroresourceshop"/"displayMarkEncrypt", plain base64 of the JSON
    // object. An empty key changes nothing; a stored value that does not
    // decode to an object starts again from an empty one.
    static void saveDisplayMarks(const QString &key, const QString &value, bool external);

private:
    KFabroResourceUtils() = default;
};
