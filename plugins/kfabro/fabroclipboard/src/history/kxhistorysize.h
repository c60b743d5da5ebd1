// The history folder's size for the storage state of page message 5, kept so
// that no capture walks the folder: walking 100,000 item folders takes
// seconds, a capture milliseconds.
//
// The figure follows the history: each new item's folder is added as it is
// captured, and each removal (a deletion, a trim, command 7) takes off what
// the item's folder held. A walk of the whole folder sets it from the disk,
// off the caller's thread (on the "default" runner): at the manager's start,
// and when a capture finds the last walk kRecheckMs old, which corrects what
// the figure cannot see (files beside the items, items the cloud brings in).
// A change made while a walk runs is counted on top of the walk's figure: the
// walk may have seen it too, so until the next walk the figure may count an
// item twice, never miss one. Until the first walk ends the figure holds only
// what was added since.
//
// Guarantees: the walk never runs inside a call of this class; a walk still
// running when the object goes holds only the shared state and sets nothing
// anyone reads.
// Thread-safety: every member on any thread, except the seams, which are set
// before any other call.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace clpbrd {

class KxHistorySize
{
public:
    // Ms since the epoch.
    using Clock = std::function<qint64()>;
    // The whole history folder's size.
    using Walk = std::function<qint64()>;
    // Runs a task off the caller's thread.
    using Post = std::function<void(std::function<void()>)>;

    // How old the last walk is when a capture asks for the next: an hour.
    static const qint64 kRecheckMs = 3600000;

    // The real clock, the walk of getDefaultItemDir() and the "default" runner.
    KxHistorySize();
    ~KxHistorySize();
    KxHistorySize(const KxHistorySize &) = delete;
    KxHistorySize &operator=(const KxHistorySize &) = delete;

    // Seams for the tests and the benchmark.
    void setClock(Clock clock);
    void setWalk(Walk walk);
    void setPost(Post post);

    qint64 bytes() const;
    // The new item's folder joins the figure.
    void addItemFolder(const QString &md5);
    // Removes the item's history folder and takes off the figure what went
    // (before the first walk is asked for, only removes it).
    void removeItemFolder(const QString &md5);
    // A walk now, unless one waits or runs.
    void check();
    // A walk when none ran yet or the last began kRecheckMs ago (or the clock
    // went back); from the capture.
    void checkIfDue();
    // A walk waits or runs.
    bool walking() const;
    // No walk begins from now on, and one under way has ended when this
    // returns. The manager's end calls it: the object may outlive the manager
    // (a task still queued on the runner holds it), the module not.
    void end();

private:
    struct State;
    void change(qint64 bytes);

    std::shared_ptr<State> m_state;
};

} // namespace clpbrd
