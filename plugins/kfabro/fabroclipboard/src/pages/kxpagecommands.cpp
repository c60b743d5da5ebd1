#include "kxpagecommands.h"

#include <jsonhelper.h>

#include <QByteArray>

#include <algorithm>
#include <iterator>
#include <tuple>

namespace clpbrd {
namespace pagecommand {

namespace {

// The messages of the command table and of the notifications, ascending.
const int kPageMessages[] = {5,  6,  7,  9,  10, 11, 13, 14, 15, 16, 17, 20, 21, 22, 25,
                             26, 27, 29, 33, 35, 42, 43, 44, 45, 46, 47, 48, 51, 52, 54};

bool isCjkIdeograph(QChar c)
{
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
    return QString::fromLatin1(text.toUtf8().toBase64());
}

bool isPageMessageNumber(int message)
{
    return std::binary_search(std::begin(kPageMessages), std::end(kPageMessages), message);
}

bool folderNameBefore(const QString &a, const QString &b)
{
    // CJK first (true sorts before false), then the bytes.
    const auto rankA = std::make_tuple(!startsWithCjk(a), !containsCjk(a));
    const auto rankB = std::make_tuple(!startsWithCjk(b), !containsCjk(b));
    if (rankA != rankB)
        return rankA < rankB;
    // As NUL-terminated strings: the bytes up to the first NUL, compared
    // unsigned (qstrcmp is strcmp).
    return qstrcmp(a.toLocal8Bit().constData(), b.toLocal8Bit().constData()) < 0;
}

} // namespace pagecommand
} // namespace clpbrd
