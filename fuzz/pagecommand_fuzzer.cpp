// A page's WM_COPYDATA command as the listener decodes it: the first byte
// picks the command number (every encoding of the command table and numbers
// outside it), the rest is the payload; the decoded text is then read as the
// request the history manager's commands take.
#include "fuzzsupport.h"

#include "kxmulticliplistener.h"
#include "kxpagecommands.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const ULONG_PTR command = data[0];
    const QByteArray payload = fuzzsupport::bytesOf(data + 1, size - 1);
    const clpbrd::PageCommandArgument argument = clpbrd::decodePageCommand(command, payload);
    if (!argument.known)
        return 0;
    using namespace clpbrd::pagecommand;
    const QVariantMap request = argument.map.isEmpty() ? readRequest(argument.text) : argument.map;
    for (const char *key : {"md5", "collect", "msg", "data", "folderid", "tag", "name", "requestKey", "id"})
        textOf(request, key);
    isPageMessageNumber(request.value(QStringLiteral("msg")).toInt());
    answerText(request);
    base64Utf8(argument.text);
    if (argument.text.size() < 64) {
        const QString other = argument.text.mid(argument.text.size() / 2);
        folderNameBefore(argument.text, other);
        folderNameBefore(other, argument.text);
    }
    return 0;
}
