// Files for the item-folder tests, written and read past the code under test.
#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// Writes `bytes` to `path`, creating its folders; fails the current test when
// that is not possible.
void writeFile(const QString &path, const QByteArray &bytes);

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace testsupport
