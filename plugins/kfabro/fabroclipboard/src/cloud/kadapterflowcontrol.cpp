/*
 * Holds back calls of an operation that keeps failing, by measuring the time since the last call
 * it let through. wrap() puts a gate in front of the operation: a call first asks isBarriered(),
 * and only a passing one reaches the operation, whose result comes back through recordResult() and
 * decides the wait for later calls. The level and the last pass time are the state, shared by the
 * copies of one wrapped function.
 */
#include "kadapterflowcontrol.h"

#include "kfabroclock.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"

#include <memory>

namespace clpbrd {

namespace {

const int kHighestLevel = 10;
const int kWaitMinutes[kHighestLevel + 1] = {0, 0, 0, 0, 0, 1, 5, 10, 20, 30, 60};

} // namespace

KAdapterFlowControl::KAdapterFlowControl()
{
    // The leading 1 is the mark that Qt's SLOT() macro puts before a slot's signature;
    // string-based connections need it.
    KFabroLoginManager::connectLoginStatusChanged(this, "1onLoginStatusChanged()");
}

int KAdapterFlowControl::waitMinutes(int level)
{
    return kWaitMinutes[qBound(0, level, kHighestLevel)];
}

bool KAdapterFlowControl::isBarriered()
{
    m_level = qBound(0, m_level, kHighestLevel);
    const qint64 wait = waitMinutes(m_level);
    const qint64 current = fabro::currentMSecsSinceEpoch();
    const QString details = QStringLiteral("%1 %2").arg(wait).arg(m_lastPassTime);
    // At level 6 the wait is 5 minutes, so the difference must reach 300000 ms. A last pass time
    // of 0, as a login change leaves it, lies so far back on a present-day clock that the call
    // passes.
    if (current - m_lastPassTime >= wait * 60000) {
        KFabroLog::instance()->log(QStringLiteral("KAdapterFlowControl::isBarriered false ") + details,
                                   KFabroLog::Info);
        m_lastPassTime = current;
        return false;
    }
    KFabroLog::instance()->log(QStringLiteral("KAdapterFlowControl::isBarriered true ") + details,
                               KFabroLog::Info);
    return true;
}

void KAdapterFlowControl::recordResult(bool failed)
{
    m_level = failed ? m_level + 1 : 0;
}

void KAdapterFlowControl::onLoginStatusChanged()
{
    m_lastPassTime = 0;
    m_level = 0;
    KFabroLog::instance()->log(QStringLiteral("KAdapterFlowControl::onLoginStatusChanged"), KFabroLog::Info);
}

KAdapterFlowControlRunCloudFiles::Impl KAdapterFlowControlRunCloudFiles::wrap(Impl impl)
{
    auto gate = std::make_shared<KAdapterFlowControlRunCloudFiles>();
    return [gate, impl](std::function<void(UploadCloudFilesCode)> done) {
        if (gate->isBarriered()) {
            if (done)
                done(UploadCloudFilesCode::Failed);
            return;
        }
        // The completion holds the gate weakly: a run that ends after the gated
        // entry is gone has no gate left to count it in.
        std::weak_ptr<KAdapterFlowControlRunCloudFiles> weakGate = gate;
        impl([weakGate, done](UploadCloudFilesCode code) {
            if (done)
                done(code);
            if (auto live = weakGate.lock())
                live->recordResult(code == UploadCloudFilesCode::Failed);
        });
    };
}

KAdapterFlowControlBool::Impl KAdapterFlowControlBool::wrap(Impl impl)
{
    auto gate = std::make_shared<KAdapterFlowControlBool>();
    return [gate, impl](std::function<void(bool)> done) {
        if (gate->isBarriered()) {
            if (done)
                done(false);
            return;
        }
        std::weak_ptr<KAdapterFlowControlBool> weakGate = gate;
        impl([weakGate, done](bool ok) {
            if (done)
                done(ok);
            // Comes after done, so a new call made from inside done is still judged by the level
            // before this result.
            if (auto live = weakGate.lock())
                live->recordResult(!ok);
        });
    };
}

} // namespace clpbrd
