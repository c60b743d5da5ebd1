// The delegate an embedding module may give a page's script object: where the
// page's theme file is and whose theme and storage it uses. Delegate methods
// that pages reach by name (KFabroCommonJsApi::dispatchMethod) are slots of
// the delegate's QObject taking (const QVariantMap &args, QVariantMap &result).
#pragma once

#include <QString>

namespace fabro {

class IFabroJsApi
{
public:
    virtual ~IFabroJsApi() = default;
    // The page's theme file.
    virtual QString skinConfigPath() const = 0;
    // The theme key and local-storage name of the embedder.
    virtual QString ownerName() const = 0;
};

} // namespace fabro
