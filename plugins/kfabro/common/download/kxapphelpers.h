// Helpers about the module's values, the hosting application and its documents.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

class KxDocument;

// The value as compact JSON text (QJsonDocument::fromVariant): maps become
// objects and lists arrays; any other value gives an empty text.
QByteArray variantToJson(const QVariant &value);

// Whether the host application is the word processor ("zolq"), the
// presentation program ("vyp") or the spreadsheet ("qir"), by
// QCoreApplication::applicationName ignoring case.
bool isZolqApp();
bool isVypApp();
bool isQirApp();

// The document the user works on in the host's core application; null without
// core application or open document. Callers use it as an identity and as the
// document of getDocCustomProperty.
KxDocument *activeDocument();

// Reads the custom property `name` of `document` through the task-pane helper
// of the running application (word processor, presentation program or
// spreadsheet): 0 when read (`out` stays empty when the property is missing),
// 1 when there is no document; 1, with `out` untouched, in any other
// application and while the running application has no helper.
int getDocCustomProperty(KxDocument *document, const QString &name, QString &out);

namespace fabro {
namespace detail {
// The custom-property read of one application's task-pane helper; the helper
// installs it for its application name ("zolq", "vyp", "qir"). An empty
// function removes it.
using DocCustomPropertyReader = std::function<int(KxDocument *, const QString &, QString &)>;
void setDocCustomPropertyReader(const QString &appName, DocCustomPropertyReader reader);
} // namespace detail
} // namespace fabro
