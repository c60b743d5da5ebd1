#include "ksharedmemoryfile.h"

#include "kfabrolog.h"

#include <shlobj.h>
#include <windows.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

std::atomic<int> g_lockTimeoutMs{3000};

const char kMappingPrefix[] = "kipc_sharedmemoryfile_";
const char kLockPrefix[] = "kipc_sharedmemoryfilelock_";
const char kLockFolderName[] = "kfabrolocks";
// Between two looks at a lock another holder has.
const int kLockPollMs = 5;
// Create and attach rounds of one wrapper attempt, for a holder that keeps
// coming and going between our create and our attach.
const int kObtainRounds = 3;

QString systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Whether `path` is a folder that only this user may enter: a real folder (not
// a symbolic link), owned by the effective user, mode 0700. With `repair`, a
// folder of this user with another mode gets 0700 first.
bool isPrivateFolder(const QString &path, bool repair, QString &problem)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW: a link in the place of the folder is refused, not followed;
    // the checks and the repair then concern the folder that was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        problem = error == ELOOP || error == ENOTDIR ? QStringLiteral("%1 is a link or no folder").arg(path)
                                                      : QStringLiteral("%1: %2").arg(path, systemErrorText(error));
        return false;
    }
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        problem = QStringLiteral("%1: %2").arg(path, systemErrorText(errno));
    } else if (info.st_uid != ::geteuid()) {
        problem = QStringLiteral("%1 belongs to another user").arg(path);
        ok = false;
    } else if ((info.st_mode & 07777) != 0700 && !(repair && ::fchmod(fd, 0700) == 0)) {
        problem = QStringLiteral("%1 has mode %2, not 700").arg(path).arg(info.st_mode & 07777, 0, 8);
        ok = false;
    }
    ::close(fd);
    return ok;
}

// The folder of the lock files: the same for every process of the user,
// whatever its temporary folder, and closed to everyone else. The session's
// runtime folder (XDG_RUNTIME_DIR) when it is such a folder; else
// "kfabrolocks" in the user's local application-data folder, made with mode
// 0700. Empty, with `problem`, when neither can be had.
QString lockFolder(QString &problem)
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    QString ignored;
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateFolder(runtime, false, ignored))
        return runtime;
    WCHAR base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                base))) {
        problem = QStringLiteral("no local application-data folder");
        return QString();
    }
    const QString folder = QString::fromUtf16(base) + QLatin1Char('/') + QLatin1String(kLockFolderName);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        problem = QStringLiteral("%1: %2").arg(folder, systemErrorText(errno));
        return QString();
    }
    // The mode mkdir gave went through the umask: the check sets it.
    return isPrivateFolder(folder, true, problem) ? folder : QString();
}

// Whether the lock file may be made or taken at `path`: nothing there yet, or
// a plain file of this user (a link would lead the lock elsewhere).
bool isSafeLockPath(const QString &path, QString &problem)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        problem = QStringLiteral("%1 is no file of this user").arg(path);
        return false;
    }
    return true;
}

// QLockFile's own wait sleeps ever longer (100 ms, then twice as long each
// time), so that within the bound a waiter looks only about six times and,
// among a dozen others, may find the lock taken at every look. A steady short
// poll gets its turn.
bool takeLockFile(QLockFile &file, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        if (file.tryLock(0))
            return true;
        if (file.error() != QLockFile::LockFailedError)
            return false; // no right to the folder or the file: waiting changes nothing
        const qint64 left = timeoutMs - elapsed.elapsed();
        if (left <= 0)
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, kLockPollMs)));
    }
}

} // namespace

class KSharedMemoryFilePrivate
{
public:
    explicit KSharedMemoryFilePrivate(KSharedMemoryFile *owner) : q(owner) {}

    static QString makePlatformSafeKey(const QString &key, const QString &prefix);

    bool initKey();
    void setErrorString(const QString &function);
    void setError(KSharedMemoryFile::SharedMemoryError kind, const QString &text);
    bool lockFor(const QString &function);
    bool mapView(bool readOnly);
    bool unmapView();
    // What a new key (or the end) needs first: the view gone under the lock, no handles.
    void detachForNewKey();
    void applyKey(const QString &key);

    KSharedMemoryFile *const q;
    void *memory = nullptr;
    int size = 0;
    QString lockKey;
    QString nativeKey;
    QString fileName;
    KSharedMemoryFile::SharedMemoryError error = KSharedMemoryFile::NoError;
    QString errorString;
    // The cross-process lock. Qt's QSystemSemaphore has no bounded wait, and on
    // this system its create mode resets a semaphore another process holds and
    // its creator removes it while others use it; a lock file named from the
    // lock key has neither trap and is given up by the system with its process.
    // It lies in the user's private lock folder (lockFolder), so that every
    // process of the user finds it and no other user can take or plant it.
    std::unique_ptr<QLockFile> lockFile;
    QString lockFilePath;
    bool lockedByMe = false;
    HANDLE fileHand = nullptr;
    HANDLE mappingHand = nullptr;
};

// Releases, when it goes, the lock its segment holds; a failed lock makes it forget the segment.
class KSharedMemoryFileLocker
{
public:
    explicit KSharedMemoryFileLocker(KSharedMemoryFile *memory) : m_memory(memory) {}
    ~KSharedMemoryFileLocker()
    {
        if (m_memory)
            m_memory->unlock();
    }
    KSharedMemoryFileLocker(const KSharedMemoryFileLocker &) = delete;
    KSharedMemoryFileLocker &operator=(const KSharedMemoryFileLocker &) = delete;

    // KSharedMemoryFilePrivate::tryLocker
    bool tryLock(KSharedMemoryFilePrivate *d, const QString &function)
    {
        if (!d->lockFor(function)) {
            m_memory = nullptr;
            return false;
        }
        return true;
    }

private:
    KSharedMemoryFile *m_memory;
};

QString KSharedMemoryFilePrivate::makePlatformSafeKey(const QString &key, const QString &prefix)
{
    if (key.isEmpty())
        return QString();
    QString result = prefix;
    for (const QChar ch : key) {
        if ((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')))
            result += ch;
    }
    result += QLatin1String(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    return result;
}

void KSharedMemoryFilePrivate::setError(KSharedMemoryFile::SharedMemoryError kind, const QString &text)
{
    error = kind;
    errorString = text;
}

bool KSharedMemoryFilePrivate::initKey()
{
    if (!q->cleanHandle())
        return false;
    QString problem;
    const QString folder = lockFolder(problem);
    const QString lockPath = folder.isEmpty() ? QString()
                                              : folder + QLatin1Char('/') +
                                                    makePlatformSafeKey(lockKey, QLatin1String(kLockPrefix)) +
                                                    QStringLiteral(".lock");
    if (lockPath.isEmpty() || !isSafeLockPath(lockPath, problem)) {
        // A lock that others could reach, or none, would serialise nothing.
        const QString function = QStringLiteral("KSharedMemoryFilePrivate::initKey");
        setError(KSharedMemoryFile::PermissionDenied,
                 KSharedMemoryFile::tr("%1: unable to set key on lock").arg(function));
        KFabroLog::instance()->log(function + QStringLiteral(" lock refused: ") + problem, KFabroLog::Error);
        return false;
    }
    // A lock held by this object is its caller's until unlock: it is never
    // swapped for another meanwhile.
    if (!lockedByMe && (!lockFile || lockFilePath != lockPath)) {
        lockFile = std::make_unique<QLockFile>(lockPath);
        lockFilePath = lockPath;
        // Only an owner that has ended makes a lock stale, never its age.
        lockFile->setStaleLockTime(0);
        lockedByMe = false;
    }
    setError(KSharedMemoryFile::NoError, QString());
    return true;
}

void KSharedMemoryFilePrivate::setErrorString(const QString &function)
{
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS)
        return;
    error = fabro::detail::sharedMemoryErrorOf(code, function, errorString);
}

bool KSharedMemoryFilePrivate::lockFor(const QString &function)
{
    if (lockedByMe) {
        qWarning("KSharedMemoryFile::lock: already locked");
        return true;
    }
    const int timeout = g_lockTimeoutMs;
    if (lockFile && takeLockFile(*lockFile, timeout)) {
        lockedByMe = true;
        return true;
    }
    setError(KSharedMemoryFile::LockError, KSharedMemoryFile::tr("%1: unable to lock").arg(function));
    KFabroLog::instance()->log(QStringList{function, QStringLiteral("lock not taken within"),
                                           QString::number(timeout), QStringLiteral("ms, lock file:"),
                                           lockFilePath}
                                   .join(QLatin1Char(' ')),
                               KFabroLog::Error);
    return false;
}

bool KSharedMemoryFilePrivate::mapView(bool readOnly)
{
    memory = MapViewOfFile(mappingHand, readOnly ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!memory) {
        setErrorString(QStringLiteral("KSharedMemoryFile::attach"));
        q->cleanHandle();
        return false;
    }
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(memory, &info, sizeof(info))) {
        setError(KSharedMemoryFile::GeneralError,
                 KSharedMemoryFile::tr("%1: size query failed").arg(QStringLiteral("KSharedMemoryFile::attach: ")));
        return false;
    }
    size = static_cast<int>(info.RegionSize);
    return true;
}

void KSharedMemoryFilePrivate::detachForNewKey()
{
    if (q->isAttached()) {
        KSharedMemoryFileLocker locker(q);
        if (locker.tryLock(this, QStringLiteral("KSharedMemoryFile::detach")))
            unmapView();
    }
    q->cleanHandle();
}

void KSharedMemoryFilePrivate::applyKey(const QString &key)
{
    fileName = key;
    // Also for an empty key, so that the lock key is never empty.
    lockKey = QLatin1String(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
    nativeKey = makePlatformSafeKey(lockKey, QLatin1String(kMappingPrefix));
}

bool KSharedMemoryFilePrivate::unmapView()
{
    if (!UnmapViewOfFile(memory)) {
        setErrorString(QStringLiteral("KSharedMemoryFile::detach"));
        return false;
    }
    memory = nullptr;
    size = 0;
    q->cleanHandle();
    return true;
}

KSharedMemoryFile::KSharedMemoryFile(const QString &key, QObject *parent)
    : QObject(parent), d(new KSharedMemoryFilePrivate(this))
{
    d->applyKey(key);
}

KSharedMemoryFile::~KSharedMemoryFile()
{
    d->detachForNewKey();
    // A lock another holder kept past the time limit must not leave this
    // object's view mapped for the rest of the process: the view is ours alone.
    if (d->memory)
        UnmapViewOfFile(d->memory);
    delete d;
}

void KSharedMemoryFile::setKey(const QString &key)
{
    if (key == d->fileName)
        return;
    d->detachForNewKey();
    d->applyKey(key);
}

QString KSharedMemoryFile::key() const
{
    return d->fileName;
}

QString KSharedMemoryFile::nativeKey() const
{
    return d->nativeKey;
}

bool KSharedMemoryFile::create(int size)
{
    if (!d->initKey())
        return false;
    KSharedMemoryFileLocker locker(this);
    const QString function = QStringLiteral("KSharedMemoryFile::create");
    if (!locker.tryLock(d, function))
        return false;
    if (size <= 0) {
        d->setError(InvalidSize, tr("%1: create size is less then 0").arg(function));
        return false;
    }
    if (d->fileName.isEmpty()) {
        d->setError(FileError, tr("%1: file error").arg(function));
        return false;
    }
    if (d->nativeKey.isEmpty()) {
        d->setError(KeyError, tr("%1: key error").arg(function));
        return false;
    }
    const std::u16string fileName = d->fileName.toStdU16String();
    HANDLE file = CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        d->fileHand = nullptr;
        d->setError(NotFound, tr("%1: createfile error").arg(function));
        return false;
    }
    d->fileHand = file;
    const std::u16string mappingName = d->nativeKey.toStdU16String();
    d->mappingHand = CreateFileMappingW(d->fileHand, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                        mappingName.c_str());
    d->setErrorString(function);
    if (d->error == AlreadyExists || !d->mappingHand)
        return false;
    return d->mapView(false);
}

bool KSharedMemoryFile::attach()
{
    if (isAttached() || !d->initKey())
        return false;
    KSharedMemoryFileLocker locker(this);
    if (!locker.tryLock(d, QStringLiteral("KSharedMemoryFile::attach")))
        return false;
    if (isAttached() || !handle())
        return false;
    return d->mapView(false);
}

bool KSharedMemoryFile::detach()
{
    if (!isAttached())
        return false;
    KSharedMemoryFileLocker locker(this);
    if (!locker.tryLock(d, QStringLiteral("KSharedMemoryFile::detach")))
        return false;
    return d->unmapView();
}

bool KSharedMemoryFile::isAttached() const
{
    return d->memory != nullptr;
}

void *KSharedMemoryFile::handle()
{
    if (d->mappingHand)
        return d->mappingHand;
    if (d->nativeKey.isEmpty()) {
        d->setError(KeyError, tr("%1: unable to make key").arg(QStringLiteral("KSharedMemoryFile::handle mappingHand")));
        return nullptr;
    }
    const std::u16string mappingName = d->nativeKey.toStdU16String();
    d->mappingHand = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mappingName.c_str());
    if (!d->mappingHand)
        d->setErrorString(QStringLiteral("KSharedMemoryFile::handle mappingHand"));
    return d->mappingHand;
}

bool KSharedMemoryFile::cleanHandle()
{
    bool clean = true;
    if (d->mappingHand && !CloseHandle(d->mappingHand)) {
        d->setErrorString(QStringLiteral("KSharedMemoryFile::cleanHandle mappingHand"));
        clean = false;
    }
    d->mappingHand = nullptr;
    if (d->fileHand && !CloseHandle(d->fileHand)) {
        d->setErrorString(QStringLiteral("KSharedMemoryFile::cleanHandle fileHand"));
        clean = false;
    }
    d->fileHand = nullptr;
    return clean;
}

bool KSharedMemoryFile::lock()
{
    return d->lockFor(QStringLiteral("KSharedMemoryFile::lock"));
}

bool KSharedMemoryFile::unlock()
{
    if (!d->lockedByMe)
        return false;
    d->lockedByMe = false;
    if (!d->lockFile || !d->lockFile->isLocked()) {
        d->setError(LockError, tr("%1: unable to unlock").arg(QStringLiteral("KSharedMemoryFile::unlock")));
        return false;
    }
    d->lockFile->unlock();
    return true;
}

void *KSharedMemoryFile::data()
{
    return d->memory;
}

const void *KSharedMemoryFile::data() const
{
    return d->memory;
}

int KSharedMemoryFile::size() const
{
    return d->size;
}

KSharedMemoryFile::SharedMemoryError KSharedMemoryFile::error() const
{
    return d->error;
}

QString KSharedMemoryFile::errorString() const
{
    return d->errorString;
}

KSharedMemoryFileWrapper::KSharedMemoryFileWrapper(const QString &key, int size, QObject *parent)
    : QObject(parent), m_size(size), m_memory(new KSharedMemoryFile(key, this))
{
    m_valid = obtain();
}

bool KSharedMemoryFileWrapper::obtain()
{
    for (int round = 0; round < kObtainRounds; ++round) {
        if (m_memory->create(m_size))
            return true;
        if (m_memory->error() == KSharedMemoryFile::AlreadyExists) {
            // Another holder has it: share theirs.
            if (m_memory->attach())
                return true;
            // Its last holder let go between our create and our attach: create anew.
            if (m_memory->error() == KSharedMemoryFile::NotFound)
                continue;
        }
        // A lock another holder kept beyond the bound is of the moment; anything
        // else (no key, no size, no folder, no right) would fail alike again.
        m_final = m_memory->error() != KSharedMemoryFile::LockError;
        return false;
    }
    return false;
}

KSharedMemoryFile *KSharedMemoryFileWrapper::sharedMemory()
{
    if (!m_valid && !m_final)
        m_valid = obtain();
    return m_valid ? m_memory : nullptr;
}

namespace fabro {
namespace detail {

void setSharedMemoryFileLockTimeout(int ms)
{
    g_lockTimeoutMs = ms;
}

QString makePlatformSafeKey(const QString &key, const QString &prefix)
{
    return KSharedMemoryFilePrivate::makePlatformSafeKey(key, prefix);
}

KSharedMemoryFile::SharedMemoryError sharedMemoryErrorOf(unsigned code, const QString &function, QString &text)
{
    switch (code) {
    case ERROR_ALREADY_EXISTS:
        text = KSharedMemoryFile::tr("%1: already exists").arg(function);
        return KSharedMemoryFile::AlreadyExists;
    case ERROR_FILE_NOT_FOUND:
        text = KSharedMemoryFile::tr("%1: doesn't exist").arg(function);
        return KSharedMemoryFile::NotFound;
    case ERROR_COMMITMENT_LIMIT:
        text = KSharedMemoryFile::tr("%1: invalid size").arg(function);
        return KSharedMemoryFile::InvalidSize;
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_MEMORY:
        text = KSharedMemoryFile::tr("%1: out of resources").arg(function);
        return KSharedMemoryFile::OutOfResources;
    case ERROR_ACCESS_DENIED:
        text = KSharedMemoryFile::tr("%1: permission denied").arg(function);
        return KSharedMemoryFile::PermissionDenied;
    default:
        text = KSharedMemoryFile::tr("%1: unknown error %2").arg(function).arg(code);
        return KSharedMemoryFile::GeneralError;
    }
}

} // namespace detail
} // namespace fabro
