// An HTTP answer's body as the common HTTP access and its readers take it: the
// first byte picks the content coding (none, deflate, gzip, in other letter
// cases too), the body is inflated under the access's bound, then read as the
// JSON answers are (up to a NUL, as an object, its request id).
#include "fuzzsupport.h"

#include "kfabrocommonhttpaccess.h"

#include <jsonhelper.h>

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QByteArray kCodings[] = {QByteArray(), "deflate", "gzip", " GZip ", "DEFLATE", "br"};
    const QByteArray &coding = kCodings[data[0] % (sizeof kCodings / sizeof kCodings[0])];
    QByteArray body = fuzzsupport::bytesOf(data + 1, size - 1);
    static const qint64 bound = maxInflatedBodySize();
    QByteArray inflated;
    if (inflateHttpBody(body, coding, bound, inflated) == InflateOutcome::Inflated)
        body = inflated;
    if (data[0] == 1)
        inflateZlibBody(fuzzsupport::bytesOf(data + 1, size - 1), inflated);

    QByteArray text = body;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (document.isObject())
        document.object().value(QStringLiteral("zolq-fabro-request-id")).toVariant().toString();
    JsonHelper::convertByteArrayToQJson(body).toVariantMap();
    return 0;
}
