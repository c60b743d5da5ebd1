// The handler of each resource type. What each one overrides of
// KxResourcesHandler is listed with it; everything else is the default.
#pragma once

#include "kxresourceshandler.h"

// Pictures: cached in the shared picture hover folder under a name made from
// the address and the picture id.
class KxPictureHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    void fillResourcePath(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
};
// The picture id: "id", or "0_<origin>_<third_id>" for a picture of another
// origin (id "0").
QString resolvePictureId(const QVariantMap &resInfo);

// Icons: cached in the shared icons folder under the hexadecimal key of
// (group, id, name).
class KxIconHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QString getResourceName(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
};
QString getIconCachePath(const QString &groupId, const QString &id, const QString &name,
                         const QString &extension, bool hover);

// Picture frames: packages in a download folder all frames share.
class KxPictureFrameHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString checkParams(KxFabroPendingDownload &request) override;
    KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
};

// Picture masks: a mask and a picture in the resource's own folder, written
// to args "picMaskPath" and "picPath".
class KxPictureMaskHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    bool isResourceExist(KxFabroPendingDownload &request) override;
    void fillResourcePath(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QString checkParams(KxFabroPendingDownload &request) override;
    KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request) override;
};

// Charts and diagrams: "resource" with the address's extension in the
// resource's folder.
class KxChartHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
};
class KxDiagramHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
};
// Data-source charts: no file, always ready.
class KxDsChartHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    bool isResourceExist(KxFabroPendingDownload &request) override;
    QString checkParams(KxFabroPendingDownload &request) override;
};

// Text boxes: the text-box file in args "resTLPath", its fonts in
// "resFontList".
class KxTextBoxHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    bool isResourceExist(KxFabroPendingDownload &request) override;
    void fillResourcePath(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request) override;
};
// Word art: the package in args "resZipPath", its font in "onlineFontZipPath".
class KxWordArtHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    bool isResourceExist(KxFabroPendingDownload &request) override;
    void fillResourcePath(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request) override;
};
// Fonts: the file under its own name, with further addresses to try.
class KxFontHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
    KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request) override;
};

// Templates and data reports: one file under the page's "fileName".
class KxTemplateHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    void fillResourcePath(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
};
class KxDataReportHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    void fillResourcePath(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
};
// Smart templates: a template file and its slides in the shared
// online-templates folder; paths in their "file_name".
class KxSmartTemplateHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    bool isResourceExist(KxFabroPendingDownload &request) override;
    void fillResourcePath(KxFabroPendingDownload &request) override;
    QString checkParams(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
    KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request) override;
};
QString getOnlineTemplateDir();
QString getOnlineTemplateFilePath(const QString &url);

// Sounds and videos: the file under its own name in the resource's folder.
class KxSoundHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
};
class KxVideoHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    QVariant getApplyParam(const QString &text) override;
};
// Commercial files: saved at the page's "resourcePath", which must lie in
// the user's documents folder or the module's resource folders, under a free
// numbered name beside an existing file; the folder stays when the download
// fails.
class KxCommercialHandler : public KxResourcesHandler
{
    Q_OBJECT
public:
    using KxResourcesHandler::KxResourcesHandler;
    QString checkParams(KxFabroPendingDownload &request) override;
    QString getResourceLocalPath(KxFabroPendingDownload &request) override;
    KxFabroResDownloadInfo getDownloadList(KxFabroPendingDownload &request) override;
};
// Whether a page-given path lies inside the user's documents folder or one
// of the module's resource folders (the templates folder, the module data
// folder), after resolving "..", links of existing parents and relative parts.
bool isAllowedCommercialPath(const QString &path);
