// Bodies of the application/x-www-form-urlencoded kind.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// "name=value" pairs in the given order joined by "&", names and values
// percent-encoded in UTF-8 (every byte but A-Z a-z 0-9 - . _ ~), so that a
// value holding "&", "=", "+" or "%" arrives as it was.
QByteArray encodeFormFields(const QList<QPair<QString, QString>> &fields);
