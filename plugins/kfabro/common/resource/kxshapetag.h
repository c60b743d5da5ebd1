// The shape tag: a JSON object that the resource service keeps in a shape's
// description (its alternative text), as the lower-case hexadecimal form of
// the UTF-8 of the object's indented JSON (QJsonDocument::toJson()). Other
// writers and readers of the tag rely on that form.
//
// A description that is empty or does not decode to a JSON object reads as
// the empty tag. A key is written only over an empty description or a tag:
// a description that holds the user's own text is never overwritten, and the
// write reports that it did not happen. Tags are written outside any undo
// step (the user does not undo what the service remembers).
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <QJsonObject>
#include <QString>

namespace drawing {
class AbstractShape;
}

// The tag a description holds; the empty object for none.
QJsonObject decodeShapeTag(const QString &description);
// The description that holds `tag`.
QString encodeShapeTag(const QJsonObject &tag);
// Whether a description may be replaced by a tag: it is empty or a tag.
bool isShapeTagDescription(const QString &description);

// The tag of the selected shape (getSelectedShape); empty without one.
QJsonObject readSelectedShapeTag();
// The text of one key of that tag; empty when absent or not a string.
QString readSelectedShapeTagValue(const QString &key);
// Sets `key` to `value` in the selected shape's tag; false (and nothing
// written) without a selected shape or when its description is the user's text.
bool writeSelectedShapeTag(const QString &key, const QString &value);
