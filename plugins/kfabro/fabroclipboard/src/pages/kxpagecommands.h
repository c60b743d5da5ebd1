// What the history manager's page commands share: reading a request the way the
// pages write it, writing an answer the way they read it, and the name order of
// the folder list. The numbers of the commands and messages are the protocol's
// (kxpageprotocol.h).
//
// The pages are other programs: keys, numbers and answer texts are theirs and
// stay exactly as they are.
//
// Thread-safety: plain functions over values; any thread.
#pragma once

#include "kxpageprotocol.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>

namespace clpbrd {
namespace pagecommand {

// The longest text a page command may hand a store or a query as one value
// (a tag or a tag list, a folder name, a search text, a folder's extend text):
// no page writes more, and a longer one would be kept in the stores for good
// or scanned by every query.
constexpr int kMaxTextLength = 4096;
// The largest payload one page command may carry; a larger one is not read.
constexpr int kMaxPayloadBytes = 4 * 1024 * 1024;

// The request's JSON object as a map; text that is no JSON object gives the
// empty map, in which every key reads as missing ("", 0, false).
QVariantMap readRequest(const QString &text);

// Whether the request's texts under `keys` (every key of the request when
// none is named) are at most kMaxTextLength long. When one is not, a warning
// line names the command and the key (never the text) and the answer is false.
bool textsWithinLimit(int command, const QVariantMap &request, std::initializer_list<const char *> keys = {});

// A key of the request as text (a number in its decimal form); "" when missing.
QString textOf(const QVariantMap &request, const char *key);

// The answer as the text of one JSON object.
QString answerText(const QVariantMap &answer);

// The rows of a store's answer ({"data": [rows]}); none when it has no "data".
QVariantList rowsOf(const QVariantMap &answer);
// The text of {"data": rows}, the form the stores' batch operations take.
QString dataText(const QVariantList &rows);

// Base64 of the text's UTF-8 bytes, as tags, folder names and base64 answers
// travel.
QString base64Utf8(const QString &text);

// The order of the folder list (command 46) by name: a name whose first
// character is a CJK ideograph (U+4E00 to U+9FA5) first, then one that holds
// such a character anywhere, then the names' 8-bit code page bytes compared as
// NUL-terminated strings. A strict weak order.
bool folderNameBefore(const QString &a, const QString &b);

} // namespace pagecommand
} // namespace clpbrd
