/*
 * Times each embedded page through its loading stages and reports the durations between them.
 * recordStage finds the page's serial number, then its stamps in m_pageStamps, writes the current
 * time and, from stage 2 on, sends the event. Stage 0 or markPage has to come first, because other
 * stages of a page without a record are ignored. Durations are plain differences of stamps, so
 * stages 0 and 1 belong before the stages that report.
 */
#include "kfabrowebpageperfhelper.h"

#include "kfabrocommonhelper.h"
#include "kfabrolog.h"
#include "kfabroclock.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>

#include <memory>

namespace {

const char kEvent[] = "fabro_common_webpage_perf";

QString applicationType()
{
    return QCoreApplication::applicationName().toLower();
}

// Takes the fields by value, so the three common ones are added to a copy; they replace caller
// fields of the same name.
void sendEvent(QHash<QString, QString> fields, const QString &pageType)
{
    KFabroCommonHelper *helper = KFabroCommonHelper::instance();
    if (!helper)
        return;
    fields.insert(QStringLiteral("pagetype"), pageType);
    fields.insert(QStringLiteral("version"), QStringLiteral("5.0"));
    fields.insert(QStringLiteral("apptype"), applicationType());
    helper->sendDataReport(QString::fromLatin1(kEvent), fields, 0, 0, KDcProbability_1);
}

} // namespace

KFabroWebPagePerfHelper *KFabroWebPagePerfHelper::instance()
{
    // Goes with the module's statics.
    static std::unique_ptr<KFabroWebPagePerfHelper> helper(new KFabroWebPagePerfHelper);
    return helper.get();
}

// 0 can mean "no number" because m_nextKey starts at 1 and only grows; a lookup of an unknown page
// also yields 0.
quint64 KFabroWebPagePerfHelper::pageKey(QObject *page, bool create)
{
    if (!page)
        return 0;
    if (const quint64 key = m_keys.value(page))
        return key;
    if (!create)
        return 0;
    const quint64 key = m_nextKey++;
    m_keys.insert(page, key);
    // The record goes with its page: a later page at the same address starts afresh.
    connect(page, &QObject::destroyed, this, [this, key] { forget(key); });
    return key;
}

// Callers pass only the number, so the page's entry is searched by value. A second call, as when
// the page is destroyed after stage 5, finds nothing and does no harm.
void KFabroWebPagePerfHelper::forget(quint64 key)
{
    m_pageStamps.remove(key);
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it.value() == key)
            it = m_keys.erase(it);
        else
            ++it;
    }
}

// The pointer leads into m_pageStamps and is good only until the record is forgotten.
const KFabroWebPagePerfHelper::PageStamps *KFabroWebPagePerfHelper::stampsOf(const QObject *page) const
{
    const quint64 key = m_keys.value(page);
    auto it = m_pageStamps.constFind(key);
    return key && it != m_pageStamps.constEnd() ? &it.value() : nullptr;
}

void KFabroWebPagePerfHelper::markPage(QObject *page, bool marked)
{
    const quint64 key = pageKey(page, true);
    if (!key)
        return;
    m_pageStamps[key].marked = marked;
}

void KFabroWebPagePerfHelper::recordStage(QObject *page, int stage, const QString &pageType)
{
    // A record that markPage made earlier is kept, so the mark survives stage 0.
    if (stage == 0 && page && !stampsOf(page))
        m_pageStamps.insert(pageKey(page, true), PageStamps());
    const quint64 key = pageKey(page, false);
    auto it = m_pageStamps.find(key);
    if (!key || it == m_pageStamps.end())
        return;
    // Set only after the record check, so calls for unknown pages leave the latest type alone.
    m_pageType = pageType;
    if (stage == 5) {
        // Marked or not, the record ends with its page.
        forget(key);
        return;
    }
    // The reference stays usable because nothing below adds or removes records.
    PageStamps &stamps = it.value();
    if (stage >= 0 && stage <= 4 && stamps.marked && stamps.jsInitTime != 0)
        return;
    if (stage < 0 || stage > 4)
        return;
    const qint64 now = fabro::currentMSecsSinceEpoch();
    switch (stage) {
    case 0:
        stamps.entranceTime = now;
        return;
    case 1:
        stamps.cefCreateTime = now;
        return;
    case 2:
    case 3:
        stamps.webLoadTime = now;
        break;
    default:
        stamps.jsInitTime = now;
        break;
    }

    // In the order the log line writes them.
    QList<QPair<QString, QString>> fields;
    const auto number = [](qint64 value) { return QString::number(value); };
    // Created at 1000, browser at 1200 and script at 1900 gives cef_time 200, jsinit_time 700 and
    // total_time 900.
    if (stage == 2 || stage == 3) {
        fields.append({QStringLiteral("load_type"), stage == 2 ? QStringLiteral("webloadsuc") : QStringLiteral("webloadfai")});
        fields.append({QStringLiteral("cef_time"), number(stamps.cefCreateTime - stamps.entranceTime)});
        fields.append({QStringLiteral("webload_time"), number(stamps.webLoadTime - stamps.cefCreateTime)});
        if (stage == 3)
            fields.append({QStringLiteral("is_online"), isNetworkOnline() ? QStringLiteral("1") : QStringLiteral("0")});
    } else {
        fields.append({QStringLiteral("load_type"), QStringLiteral("jsinit")});
        fields.append({QStringLiteral("cef_time"), number(stamps.cefCreateTime - stamps.entranceTime)});
        fields.append({QStringLiteral("jsinit_time"), number(stamps.jsInitTime - stamps.cefCreateTime)});
        fields.append({QStringLiteral("total_time"), number(stamps.jsInitTime - stamps.entranceTime)});
    }
    // The event takes a hash, which has no order, so the list stays for the log line.
    QHash<QString, QString> eventFields;
    for (const auto &field : qAsConst(fields))
        eventFields.insert(field.first, field.second);
    sendEvent(eventFields, m_pageType);
    if (stage != 4)
        return;
    // The example above ends the line with
    // "load_type:jsinit;cef_time:200;jsinit_time:700;total_time:900;".
    QString line = QStringLiteral("KFabroWebPagePerfHelper ") + m_pageType + QLatin1Char(':');
    for (const auto &field : qAsConst(fields))
        line += field.first + QLatin1Char(':') + field.second + QLatin1Char(';');
    KFabroLog::instance()->log(line, 1);
}

// Needs no page record and leaves pageType() as it was.
void KFabroWebPagePerfHelper::reportPageHung(const QString &pageType)
{
    sendEvent({{QStringLiteral("load_type"), QStringLiteral("pagehung")}}, pageType);
}
