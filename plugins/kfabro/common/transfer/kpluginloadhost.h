// Loads a sibling plug-in through the host's plug-in manager, with callbacks.
// Loads that end at once (no manager, an unknown plug-in, one already loaded,
// a load that finishes inside the manager's call) answer inside loadPlugin and
// make no host object; otherwise the host follows the plug-in's signals until
// it succeeds or fails, then goes (later).
// Thread-safety: the UI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace fabro {

class KPluginLoadHost : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(bool)>;
    using ProgressCallback = std::function<void(const double &)>;

    static void loadPlugin(const QString &name, ResultCallback onResult, ProgressCallback onProgress);

protected slots:
    void onLoadSuccess();
    void onLoadFailed();
    void onLoadProgress(long long totalBytes, long long receivedBytes);

private:
    KPluginLoadHost(ResultCallback onResult, ProgressCallback onProgress);
    void finish(bool ok);

    ResultCallback m_onResult;
    ProgressCallback m_onProgress;
    bool m_done = false;
};

} // namespace fabro
