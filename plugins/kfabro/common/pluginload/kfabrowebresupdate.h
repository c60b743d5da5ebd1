// Keeps the web-resource package of a sibling plug-in (the scripts and assets
// its embedded pages load) current below the user's application data.
//
// update() asks the remote configuration whether web resources are on
// ("KFabroCommon"/"webres") and which package the plug-in's version wants
// ("webRes"/<plug-in>), accepts a package on disk whose folder, sealed state
// file and files are intact (kfabrowebresstore.h), and otherwise asks the
// record service ("/record/v1/get" of the host domain "webresrecord") for the
// package record, downloads the zip, tests its md5, unpacks it, compares its
// "version" file and seals a new state file. Every outcome is reported as the
// statistics event "fabro_common_webres_update".
//
// Downloaded scripts are code that pages run, so a package counts only when
// its record came from an https service (certificates verified) and the zip,
// fetched from https addresses only, has the record's md5. What the service
// and the configuration say is checked before it names a file: a plug-in
// name must be a single path component, an "rVersion" digits and dots; the
// old folder that goes before a new install is the one named exactly
// "<plug-in>_<rVersion>" (never another plug-in's whose name merely contains
// it); unpacking stays inside the package folder (kfabrozip.h).
//
// Guarantees: a plug-in is examined once per process; later calls answer
// from its record. downloadFinished follows every record request that was
// started, exactly once and never inside update(). Callbacks that arrive
// after the updater is gone do nothing.
// Thread-safety: the UI thread.
#pragma once

#include "kfabrorequester.h"
#include "kfabrowebresstore.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

class KFabroWebresUpdate : public QObject
{
    Q_OBJECT
public:
    // The step state of a record (6 is not used).
    enum State
    {
        StateValid = 0,    // local package present and valid (also a new record)
        StateNoConfig = 1, // no usable entry in the remote configuration
        StateNoFolder = 2, // package folder missing
        StateNoAttr = 3,   // state file missing or unreadable
        StateChanged = 4,  // a package file missing or written after the install
        StateSwitchedOff = 5,
        StateRequested = 7, // package record requested
        StateInstalled = 8, // new package installed
        StateFailed = 9     // request, download or installation failed
    };

    explicit KFabroWebresUpdate(QObject *parent = nullptr);

    // Runs the check (and, when needed, the update) for one plug-in; true only
    // when its local package is present and valid. `folder` receives the
    // package folder whenever one was worked out (states 0, 2, 3 and 4, and on
    // a repeated call the record's folder) and stays as it was otherwise.
    bool update(const QString &pluginName, QString &folder, const QString &pluginVersion, bool manual);

    // The record of a plug-in this process has examined; a default one otherwise.
    KFabroWebresRecord record(const QString &pluginName) const { return records.value(pluginName); }

signals:
    // True after a new package was installed, false after any failure of the
    // request, the download or the installation.
    void downloadFinished(bool);

private:
    bool matchConfig(const QString &plugin);
    void requestRecord(const QString &plugin);
    void onRecordReply(const QString &plugin, const QByteArray &reply);
    void onRecordError(const QString &plugin);
    void downloadPackage(const QString &plugin);
    void onPackageDownloaded(const QString &plugin);
    void onPackageError(const QString &plugin);
    // State 9, the event, then downloadFinished(false).
    void fail(const QString &plugin, const QHash<QString, QString> &fields);
    void sendEvent(const QString &plugin, QHash<QString, QString> fields) const;

    QMap<QString, KFabroWebresRecord> records;
};
