// Helpers of the preview tests: made-up images and the grabs of popups.
#pragma once

#include "testsupport.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

class QWidget;

namespace previewtest {

// A GIF of `frames` frames of `size`, each one colour; `claimedSize` (when
// valid) is written as its logical screen size instead.
QByteArray gifBytes(const QSize &size, int frames, const QSize &claimedSize = QSize());
using testsupport::pngBytes;
bool writeFile(const QString &path, const QByteArray &bytes);
// Saves the widget's grab as "<test executable's folder>/grabs/<name>.png"
// and returns the path; empty when it could not be written.
QString saveGrab(QWidget *widget, const QString &name);
// The grab's name for the running test: "<suite>_<test>".
QString currentTestName();
// Saves a grab of every preview popup that exists, named after the running
// test and numbered; the number saved.
int saveGrabsOfPopups();

} // namespace previewtest
