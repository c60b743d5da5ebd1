// What every fuzz target of the module shares: one Qt application per process
// on a temporary host profile, made in LLVMFuzzerInitialize before the first
// input, and the input as the byte array the module's readers take.
//
// Thread-safety: set up once on the fuzzing thread; the targets run on it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

enum ApplicationKind
{
    Core,   // QCoreApplication
    Widgets // QApplication on the offscreen platform, for the module's windows
};

// Makes the process's application (Qt's own event dispatcher) and a temporary
// root that the host profile, TMP and TMPDIR point into, kept until the
// process exits. Call once, from LLVMFuzzerInitialize.
void initialise(int *argc, char ***argv, ApplicationKind kind = Core);

// The temporary root's path (made by initialise).
QString rootPath();

// A folder of its own below the root for one input, empty; removed by the
// next call with the same `name`.
QString freshFolder(const QString &name);

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size));
}

// Aborts (a finding) when anything but the folder `name` of freshFolder lies
// beside it: an extraction wrote outside the folder it was given.
void checkOnlyFolder(const QString &name);

// Writes the bytes to `path`, replacing the file; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

// Runs the events the input left queued (deleteLater among them), so that one
// input's objects never outlive it into the next.
void drainEvents();

} // namespace fuzzsupport
