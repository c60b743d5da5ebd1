// Helpers about the module's values and the hosting application.
#pragma once

#include <QByteArray>
#include <QVariant>

// The value as compact JSON text (QJsonDocument::fromVariant): maps become
// objects and lists arrays; any other value gives an empty text.
QByteArray variantToJson(const QVariant &value);
