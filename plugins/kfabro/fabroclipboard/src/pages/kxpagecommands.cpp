/*
 * Helpers for the JSON that pages send and receive. A request text becomes a map with
 * readRequest(), its strings can be measured with textsWithinLimit() and read with textOf();
 * answers go back to text through answerText(), which dataText() uses to wrap rows under "data",
 * the key rowsOf() reads. Folder names have an ordering of their own here.
 */
#include "kxpagecommands.h"

#include "kfabrolog.h"

#include <jsonhelper.h>

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <tuple>

namespace clpbrd {
namespace pagecommand {

namespace {

bool isCjkIdeograph(QChar c)
{
    // Both ends are included. A QChar is one UTF-16 unit, so ideographs stored as surrogate pairs
    // do not count.
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
}

bool startsWithCjk(const QString &name)
{
    return !name.isEmpty() && isCjkIdeograph(name.at(0));
}

bool containsCjk(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), isCjkIdeograph);
}

} // namespace

QVariantMap readRequest(const QString &text)
{
    return JsonHelper::convertStringToQJson(text).toVariantMap();
}

bool textsWithinLimit(int command, const QVariantMap &request, std::initializer_list<const char *> keys)
{
    QStringList names;
    for (const char *key : keys)
        names.append(QLatin1String(key));
    // No keys given means that each top-level key of the request is checked.
    if (names.isEmpty())
        names = request.keys();
    for (const QString &name : names) {
        const QVariant value = request.value(name);
        // Other types pass unmeasured, strings nested in lists or maps among them, and so does a
        // missing key, whose value is invalid. A string of exactly kMaxTextLength is still
        // accepted.
        if (value.userType() != QMetaType::QString || value.toString().size() <= kMaxTextLength)
            continue;
        // The name may come from the request itself, so the log takes at most 64 characters of it.
        KFabroLog::instance()->log(QStringLiteral("page command %1 refused: \"%2\" is longer than %3 characters")
                                       .arg(command)
                                       .arg(name.left(64))
                                       .arg(kMaxTextLength),
                                   KFabroLog::Warning);
        return false;
    }
    return true;
}

QString textOf(const QVariantMap &request, const char *key)
{
    return request.value(QLatin1String(key)).toString();
}

QString answerText(const QVariantMap &answer)
{
    return JsonHelper::variantMapSerialize(answer);
}

QVariantList rowsOf(const QVariantMap &answer)
{
    // A missing "data", or one that is no list, gives an empty list.
    return answer.value(QStringLiteral("data")).toList();
}

QString dataText(const QVariantList &rows)
{
    QVariantMap object;
    object.insert(QStringLiteral("data"), rows);
    return answerText(object);
}

QString base64Utf8(const QString &text)
{
    // Base64 is pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// A strict "less than", fit for sorting: equal names give false both ways. The byte comparison
// uses the local 8-bit encoding, so the order within a group can differ between systems.
bool folderNameBefore(const QString &a, const QString &b)
{
    // CJK first (true sorts before false), then the bytes.
    const auto rankA = std::make_tuple(!startsWithCjk(a), !containsCjk(a));
    // There are three ranks: (false, false) for a name that starts with CJK, (true, false) for one
    // that has it further on, (true, true) for one without. "中a" thus comes before "a中", and that
    // before "abc".
    const auto rankB = std::make_tuple(!startsWithCjk(b), !containsCjk(b));
    if (rankA != rankB)
        return rankA < rankB;
    // As NUL-terminated strings: the bytes up to the first NUL, compared
    // unsigned (qstrcmp is strcmp).
    return qstrcmp(a.toLocal8Bit().constData(), b.toLocal8Bit().constData()) < 0;
}

} // namespace pagecommand
} // namespace clpbrd
