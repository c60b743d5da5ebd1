#include <gtest/gtest.h>

#include "kfabrobatchdownload.h"
#include "kfabrodownloader.h"
#include "testsupport.h"

#include <metaobjectrows.h>

#include <QMetaType>
#include <QTimer>

namespace {

TEST(MetaObject, TheDownloaderMatchesItsRow)
{
    expectMetaClassRow(
        {&KFabroDownloader::staticMetaObject,
         "KFabroDownloader",
         "QObject",
         {{MetaSignal, MetaPublic, "onStatus(TASKID,DownloadStatus,DownloadStatus)", "id,oldStatus,newStatus"},
          {MetaSignal, MetaPublic, "onSuccess(TASKID,QString)", "id,savePath"},
          {MetaSignal, MetaPublic, "onError(TASKID,KFabroDownloadErrorInfo)", "id,errorInfo"},
          {MetaSignal, MetaPublic, "onProgress(TASKID,qlonglong,qlonglong)", "id,totalByte,curByte"},
          {MetaSignal, MetaPublic, "sigResourceToCloudSwitchChanged(int)", ""},
          {MetaSignal, MetaPublic, "sigRemainCloudSpaceRemind(double)", ""},
          {MetaSlot, MetaPrivate, "onDownloadSuccess(TASKID,QString)", "id,savePath"},
          {MetaSlot, MetaPrivate, "onDownloadError(TASKID,KDownloadErrorInfo)", "id,errorInfo"},
          {MetaSlot, MetaPrivate, "onDownloadProgress(TASKID,qlonglong,qlonglong)", "id,totalByte,curByte"},
          {MetaSlot, MetaPrivate, "onDownloadStatus(TASKID,DownloadStatus,DownloadStatus)", "id,oldStatus,newStatus"},
          {MetaSlot, MetaPrivate, "onTimeout()", ""},
          {MetaSlot, MetaPrivate, "onAlreadyDownload()", ""},
          {MetaSlot, MetaPrivate, "onRequestSuccess(QByteArray)", ""},
          {MetaSlot, MetaPrivate, "onRequestError(KFabroRequestErrorInfo)", ""}}});
}

TEST(MetaObject, TheBatchAndItsManagerMatchTheirRows)
{
    expectMetaClassRow(
        {&KFabroBatchDownload::staticMetaObject,
         "KFabroBatchDownload",
         "QObject",
         {{MetaSignal, MetaPublic, "onSuccess(BATCHID)", "id"},
          {MetaSignal, MetaPublic, "onError(BATCHID,KFabroDownloadErrorInfo)", "id,errorinfo"},
          {MetaSignal, MetaPublic, "onProgress(BATCHID,int)", "id,proRate"},
          {MetaSlot, MetaPrivate, "onDownloadTaskSuccess(TASKID,QString)", "id,savePath"},
          {MetaSlot, MetaPrivate, "onDownloadTaskError(TASKID,KFabroDownloadErrorInfo)", "id,errorinfo"},
          {MetaSlot, MetaPrivate, "onDownloadTaskProgress(TASKID,qlonglong,qlonglong)", "id,totalBytes,receivedBytes"}}});
    expectMetaClassRow({&KFabroBatchDownloadMgr::staticMetaObject,
                        "KFabroBatchDownloadMgr",
                        "QObject",
                        {{MetaSignal, MetaPublic, "downloadSuccess(QString)", "resId"},
                         {MetaSignal, MetaPublic, "downloadError(QString,KFabroDownloadErrorInfo)", "resId,info"},
                         {MetaSignal, MetaPublic, "downloadProgress(QString,int)", "resId,proRate"},
                         {MetaSlot, MetaPrivate, "onDownloadSuccess(BATCHID)", "bid"},
                         {MetaSlot, MetaPrivate, "onDownloadError(BATCHID,KFabroDownloadErrorInfo)", "bid,info"},
                         {MetaSlot, MetaPrivate, "onDownloadProgress(BATCHID,int)", "bid,proRate"}}});
}

TEST(MetaObject, ADownloaderRegistersItsTypesByName)
{
    KFabroDownloader downloader(KFabroDownloadParam(), nullptr);
    EXPECT_EQ(QMetaType::type("TASKID"), qMetaTypeId<TASKID>());
    EXPECT_EQ(QMetaType::type("KDownloadErrorInfo"), qMetaTypeId<KDownloadErrorInfo>());
    EXPECT_EQ(QMetaType::type("KFabroDownloadErrorInfo"), qMetaTypeId<KFabroDownloadErrorInfo>());
    EXPECT_EQ(QMetaType::type("DownloadStatus"), qMetaTypeId<DownloadStatus>());
}

// A batch made without the manager still reaches a receiver connected by text
// and queued, which looks its argument up by the name "BATCHID".
TEST(MetaObject, ABatchOfItsOwnQueuesItsSignalsByText)
{
    testsupport::TemporaryRoot root;
    KFabroBatchDownload batch(7, root.path() + QStringLiteral("/batch"));
    // The receiving slot is the timer's start(); its time-out is the mark.
    QTimer receiver;
    receiver.setSingleShot(true);
    receiver.setInterval(0);
    bool reached = false;
    QObject::connect(&receiver, &QTimer::timeout, [&] { reached = true; });
    ASSERT_TRUE(QObject::connect(&batch, SIGNAL(onSuccess(BATCHID)), &receiver, SLOT(start()),
                                 Qt::QueuedConnection));
    emit batch.onSuccess(7);
    EXPECT_FALSE(receiver.isActive());
    EXPECT_TRUE(testsupport::waitUntil([&] { return reached; }));
}

} // namespace
