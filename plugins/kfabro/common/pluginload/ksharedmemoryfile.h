// A named memory segment whose bytes are those of a real file, shared by every
// process of the suite that uses the same key, with the programming model of
// Qt's shared memory: a key, create, attach, detach, a cross-process lock, an
// error kind and an error text. The key is also the path of the file: what one
// process writes is seen at once by the others that have the segment mapped,
// and the file keeps it when all of them have ended.
//
// Every create, attach and detach runs under the segment's cross-process lock,
// and users hold it for each read-modify-write of the bytes (lock, data() within
// size() bytes, unlock). The lock is a lock file named from the key (Qt's
// QLockFile, released when its process ends); waiting for it is bounded by
// a few seconds, after which the operation fails with LockError and an error
// line goes to the component log, so that the UI thread never waits for ever on
// another process.
//
// KSharedMemoryFileWrapper is the way to obtain one: it creates the segment, or
// attaches to it when another holder has created it, and hands it out only when
// one of the two succeeded.
//
// Thread-safety: one thread per object (the preloader's UI thread); the handles
// and the held flag are not guarded.
#pragma once

#include <QObject>
#include <QString>

class KSharedMemoryFilePrivate;

class KSharedMemoryFile : public QObject
{
    Q_OBJECT
public:
    enum SharedMemoryError
    {
        NoError = 0,
        PermissionDenied = 1,
        InvalidSize = 2,
        KeyError = 3,
        AlreadyExists = 4,
        NotFound = 5,
        FileError = 6,
        LockError = 7,
        OutOfResources = 8,
        GeneralError = 9
    };

    explicit KSharedMemoryFile(const QString &key, QObject *parent = nullptr);
    // Detaches (under the lock) and closes every handle.
    ~KSharedMemoryFile() override;

    // The same key changes nothing; another one detaches first.
    void setKey(const QString &key);
    // The key as given: the backing file's path.
    QString key() const;
    // The name of the file mapping made from the key.
    QString nativeKey() const;

    // Both map the whole segment for reading and writing. create opens (or
    // makes) the backing file, grows it to `size` bytes when shorter, and fails
    // with AlreadyExists when another holder has the segment; attach maps the
    // segment another holder made and never opens the file itself.
    bool create(int size);
    bool attach();
    bool detach();
    bool isAttached() const;

    // A second lock while held warns and succeeds without locking again; unlock
    // without a lock fails and records nothing.
    bool lock();
    bool unlock();

    // The mapped bytes (null while not attached) and their number: the
    // segment's size rounded up to whole pages.
    void *data();
    const void *data() const;
    int size() const;

    SharedMemoryError error() const;
    QString errorString() const;

private:
    friend class KSharedMemoryFilePrivate;
    void *handle();
    bool cleanHandle();

    KSharedMemoryFilePrivate *d;
};

class KSharedMemoryFileWrapper : public QObject
{
public:
    KSharedMemoryFileWrapper(const QString &key, int size, QObject *parent);

    // The segment when creating or attaching succeeded, else null.
    KSharedMemoryFile *sharedMemory() const;

private:
    bool m_valid = false;
    KSharedMemoryFile *m_memory = nullptr;
};

namespace fabro {
namespace detail {
// How long a lock waits for another holder (default 3000 ms).
void setSharedMemoryFileLockTimeout(int ms);
// The mapping name of a lock key: the prefix, the key's ASCII letters, the
// SHA-1 of its UTF-8 bytes in lower-case hexadecimal; empty for an empty key.
QString makePlatformSafeKey(const QString &key, const QString &prefix);
// The error kind and text of a failed system call of `function` (not ERROR_SUCCESS).
KSharedMemoryFile::SharedMemoryError sharedMemoryErrorOf(unsigned code, const QString &function, QString &text);
} // namespace detail
} // namespace fabro
