#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include "itemfolders.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmulticliplistener.h"

#include <windows.h>

#include <QFileInfo>
#include <QPointer>

namespace {

class DataMgrTest : public ::testing::Test
{
protected:
    clipboardtest::SessionRoot m_session;
};

TEST_F(DataMgrTest, ItReceivesChangesFromItsBirthAndTheListenerEndsIt)
{
    QPointer<clpbrd::KxMultiClipboardDataMgr> manager = new clpbrd::KxMultiClipboardDataMgr;
    EXPECT_TRUE(manager->localStorage()->isOpened());
    EXPECT_TRUE(QFileInfo::exists(getClipboardHomeDir() + QStringLiteral("clipbrd.db")));
    ASSERT_NE(clpbrd::KxMultiClipListener::instance(), nullptr) << "a receiver from its construction";
    EXPECT_EQ(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr) << "not yet listening";
    EXPECT_NE(qobject_cast<clpbrd::INotifyMultiClipbrdDataChanged *>(manager.data()), nullptr);
    EXPECT_NE(manager->qt_metacast("clpbrd::INotifyMultiClipbrdDataChanged"), nullptr);

    manager->start();
    EXPECT_NE(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    // OLE is the manager's for its life on this thread.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();

    manager->stop();
    EXPECT_TRUE(manager.isNull()) << "the listener released it at once: no capture ran";
    EXPECT_EQ(clpbrd::KxMultiClipListener::instance(), nullptr);
    EXPECT_EQ(OleInitialize(nullptr), S_OK) << "its OLE use ended with it";
    OleUninitialize();
}

} // namespace
