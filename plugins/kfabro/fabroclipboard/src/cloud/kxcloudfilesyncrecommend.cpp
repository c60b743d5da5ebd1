// Copy recommendation: page message 50 when the user copies often in the suite.
#include "kxcloudfilesync.h"

#include "kxclipboardowner.h"
#include "kxcloudfileproxy.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxpageprotocol.h"
#include "kxshopsettings.h"

#include "kfabroclock.h"

#include <QStringList>
#include <QVariantMap>

#include <limits>

namespace clpbrd {
namespace {

const int kCopyRecommendMessage = pagemessage::CopyRecommend;
const qint64 kMsPerMinute = 60000;

// The programs whose copies count. Only the three editors: their pages show
// the recommendation.
bool isRecommendingProcess(const QString &processName)
{
    const QStringList programs = QStringLiteral("zolq.exe;qir.exe;vyp.exe").split(QLatin1Char(';'));
    return isExeNameInList(processName, programs);
}

// Minutes of any size in milliseconds, without overflow: a window longer than
// the clock can count is a window that never ends.
qint64 windowMs(qint64 minutes)
{
    if (minutes < 0)
        return -1;
    if (minutes > std::numeric_limits<qint64>::max() / kMsPerMinute)
        return std::numeric_limits<qint64>::max();
    return minutes * kMsPerMinute;
}

} // namespace

void KxCloudFileSync::onCopyTrigger(const QString &processName)
{
    if (!isRecommendingProcess(processName))
        return;
    if (!canShowCopyBubble())
        return;
    // Read once; a negative value makes every copy read it again.
    if (m_recommendIntervalMs < 0 || m_recommendTriggerCount < 0) {
        const QVariantMap config = readBubbleIntervalConfig();
        m_recommendIntervalMs =
            windowMs(config.value(QStringLiteral("copy_recommend_interval_min"), 5).toLongLong());
        m_recommendTriggerCount = config.value(QStringLiteral("copy_recommend_trriger_count"), 5).toInt();
    }

    // A copy leaves the window when the window's length has passed since it
    // was counted. Expiry is settled at the next copy, the only time the count
    // is read, so no timer has to carry a length that an int cannot hold.
    const qint64 now = fabro::currentMSecsSinceEpoch();
    const qint64 window = qMax<qint64>(m_recommendIntervalMs, 0);
    while (!m_recommendCopies.isEmpty() && now - m_recommendCopies.first() >= window)
        m_recommendCopies.removeFirst();
    m_recommendCopies.append(now);

    if (m_recommendCopies.size() < m_recommendTriggerCount)
        return;
    m_recommendCopies.clear();
    if (m_proxy)
        m_proxy->notifyBase64(kCopyRecommendMessage, processName);
}

} // namespace clpbrd
