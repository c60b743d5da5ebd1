// The host profile of one run: the one folder under which the host stand-ins,
// the platform's shell folders, the add-on's history and its temporary files
// live ("<root>/data", "<root>/config", "<root>/tmp"), and the settings the
// host sets there before it starts the add-on.
#pragma once

#include <QString>

class HostProfileSetup
{
public:
    // "<the user's data folder>/kfabrohost".
    static QString defaultRoot();

    // Makes `root` the profile of this process: creates its folders, checks that
    // each can be written, and points the host layer, the platform's shell
    // folders and TMP at it. False, with `error` naming the folder, when one
    // cannot be created or written; nothing is pointed at it then.
    bool open(const QString &root, QString *error);

    // Writes the settings the add-on needs to capture anything (its defaults
    // capture nothing): group "ksmartresourceshop" of the plug-in settings,
    // "listenClipbrd" true and "picklevel" 1, the level at which copies of the
    // suite's own programs are taken and those of other programs are not.
    // False when the settings file cannot be written.
    static bool writeCaptureSettings();

    QString root() const { return m_root; }
    QString tempDir() const;

    // A folder that can be written: it exists (or was made) and a file can be
    // created in it.
    static bool isWritableFolder(const QString &path);

private:
    QString m_root;
};
