// How long the service's embedded pages take to come up: for every page
// widget the times at which it reached each loading stage, and the statistics
// event "fabro_common_webpage_perf" with the durations between stages when a
// page has loaded (2), failed (3) or initialised its script (4); stage 4 is
// also written to the component log. reportPageHung sends the event of a page
// whose script never became ready.
//
// Stages: 0 the widget was created, 1 its browser was created, 2 the page
// loaded, 3 the load failed, 4 the script is initialised, 5 the widget goes.
// Records are kept by a serial number given to each page object on first
// sight, never by its address, which a later page may reuse; a page's record
// goes at stage 5 and, at the latest, when the page object is destroyed.
// A marked page (markPage) takes no stamps once its script is initialised.
// Events go out only while KFabroCommonHelper exists.
// Thread-safety: the UI thread. One object per process, made on first use.
#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

class KFabroWebPagePerfHelper : public QObject
{
    Q_OBJECT
public:
    struct PageStamps
    {
        qint64 entranceTime = 0;
        qint64 cefCreateTime = 0;
        qint64 webLoadTime = 0;
        qint64 jsInitTime = 0;
        bool marked = false;
    };

    static KFabroWebPagePerfHelper *instance();

    void recordStage(QObject *page, int stage, const QString &pageType);
    void markPage(QObject *page, bool marked);
    static void reportPageHung(const QString &pageType);

    // The page type given with the latest stage record.
    QString pageType() const { return m_pageType; }
    // The record of a live page; null when it has none.
    const PageStamps *stampsOf(const QObject *page) const;
    int recordCount() const { return m_pageStamps.size(); }

private:
    KFabroWebPagePerfHelper() = default;

    // The page's serial number, given now when it has none and `create` is set; 0 otherwise.
    quint64 pageKey(QObject *page, bool create);
    void forget(quint64 key);

    QMap<quint64, PageStamps> m_pageStamps;
    QHash<const QObject *, quint64> m_keys;
    quint64 m_nextKey = 1;
    QString m_pageType;
};
