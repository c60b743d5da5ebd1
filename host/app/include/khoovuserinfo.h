// The cloud-documents client's record of the signed-in user. The client fills
// it on request (KHoovClient::getUserInfo); a default record has every text empty.
#pragma once

#include <QString>

struct KHoovUserInfo
{
    QString userId;
    QString nickName;
    QString avatarUrl;
    // "name=value" pairs separated by ";".
    QString cookie;
    QString sessionId;
};
