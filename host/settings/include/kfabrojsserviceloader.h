// The host's loader of the resource service's script service: where that service
// lives (host.ini "jsservice/path"; empty when none is installed).
#pragma once

#include <khost/khostglobal.h>

#include <QString>

class KHOST_API KFabroJsServiceLoader
{
public:
    // The process-wide loader; never null.
    static KFabroJsServiceLoader *instance();

    // The script service's file or folder.
    QString jsServicePath() const;

private:
    KFabroJsServiceLoader() = default;
};
