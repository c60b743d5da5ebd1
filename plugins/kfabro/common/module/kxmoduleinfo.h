// This module's own file: its path, folder, name and version resource.
//
// "This module" is the library (or executable) that links this code. The path
// is read with GetModuleFileNameW on first use, and again on the next use while
// it could not be read; the version resource is read once, on first request.
// Every object answers for the same module, so a default-constructed one answers
// as the process-wide one does.
// Thread-safety: any thread; the lazy fields are filled under a lock.
#pragma once

#include <QMutex>
#include <QString>

#include <memory>

class CFileVersionInfo;

class KxModuleInfo
{
public:
    KxModuleInfo();
    KxModuleInfo(const KxModuleInfo &other);
    KxModuleInfo &operator=(const KxModuleInfo &other);
    ~KxModuleInfo();

    // The process-wide record, made on first use.
    static KxModuleInfo *instance();

    // The full path of the module file; empty when it cannot be read.
    QString modulePath() const;
    // Its absolute folder; empty when the path cannot be read.
    QString moduleDir() const;
    // Its file name in lower case without the library suffix (".dll", ".so"):
    // the name reports and requests carry.
    QString moduleName() const;
    // The version resource of the module file; null when the path cannot be read.
    CFileVersionInfo *versionInfo() const;
    // The module's file version in dotted form; empty without a version resource.
    QString fileVersion() const;

private:
    mutable QMutex m_mutex;
    mutable QString m_modulePath;
    mutable std::unique_ptr<CFileVersionInfo> m_versionInfo;
};
