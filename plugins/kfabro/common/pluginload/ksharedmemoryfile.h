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
// QLockFile, released when its process ends) in a folder of the user's alone,
// the same for all of the user's processes whatever their temporary folder:
// the session's runtime folder (XDG_RUNTIME_DIR) when it is a folder of the
// user with mode 0700, else "kfabrolocks" in the user's local application-data
// folder, made with mode 0700 (a runtime folder that is a link, another
// user's or open to others is passed over). A lock folder or lock file that is
// a link or another user's is refused: create and attach then fail with
// PermissionDenied and an error line in the component log. Waiting for the
// lock is bounded by a few seconds, after which the operation fails with
// LockError and an error line goes to the component log, so that the UI thread
// never waits for ever on another process; the next operation waits anew.
//
// KSharedMemoryFileWrapper is the way to obtain one: it creates the segment, or
// attaches to it when another holder has created it, and hands it out only when
// one of the two succeeded. A try that found the lock held beyond the bound is
// repeated by the next sharedMemory(); every other failure is final.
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

    // The segment when creating or attaching succeeded, now or in an earlier
    // call, else null. After a lock wait beyond its bound it tries again, and
    // may wait as long as a lock does.
    KSharedMemoryFile *sharedMemory();

private:
    bool obtain();

    bool m_valid = false;
    bool m_final = false; // a failure that trying again would repeat
    int m_size;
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
