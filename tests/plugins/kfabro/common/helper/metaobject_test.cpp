/*
 * Compares the Qt meta-objects of the helper classes with tables of expected rows: class name,
 * base class and declared members with their access and parameter names. A slot renamed, added or
 * moved to another access level in a dialog therefore has to be changed here too.
 */
#include <gtest/gtest.h>

#include "kfabroabtractreminddlg.h"
#include "kfabrocloudservicedlg.h"
#include "kfabrocommonhelper.h"
#include "kfabroreminddlg.h"

#include <metaobjectrows.h>

namespace {

TEST(MetaObject, TheCommonHelperDeclaresNoMembers)
{
    // The empty list stands for no signals, slots or properties of its own.
    expectMetaClassRow({&KFabroCommonHelper::staticMetaObject, "KFabroCommonHelper", "QObject", {}});
}

// Slots are found by name: their names and access are the dialogs' interface.
TEST(MetaObject, TheReminderDialogsDeclareTheirSlots)
{
    // A row lists what the class itself declares, not what it inherits. That is why onClose()
    // stands both in the base, as protected, and in the cloud service dialog, as private. Types
    // appear in Qt's normalized form, so a parameter taken by const reference is written as plain
    // QString.
    const MetaClassRow rows[] = {
        {&KFabroAbtractRemindDlg::staticMetaObject, "KFabroAbtractRemindDlg", "QDialog",
         {{MetaSlot, MetaProtected, "onClose()", ""}}},
        {&KFabroCloudServiceDlg::staticMetaObject, "KFabroCloudServiceDlg", "KFabroAbtractRemindDlg",
         {{MetaSlot, MetaPrivate, "onOpenCloudService()", ""},
          {MetaSlot, MetaPrivate, "onOnlyDownload()", ""},
          {MetaSlot, MetaPrivate, "onClose()", ""}}},
        {&KFabroRemindDlg::staticMetaObject, "KFabroRemindDlg", "KFabroAbtractRemindDlg",
         {{MetaSlot, MetaPrivate, "onFeedback()", ""}, {MetaSlot, MetaPrivate, "onKnow()", ""}}},
        {&KFabroCloudSpaceDlg::staticMetaObject, "KFabroCloudSpaceDlg", "KFabroAbtractRemindDlg",
         {{MetaSlot, MetaPrivate, "onNoRemindCheckbox(int)", "state"},
          {MetaSlot, MetaPrivate, "onKnow()", ""},
          {MetaSlot, MetaPrivate, "onLinkActivated(QString)", "link"}}},
        {&KFabroCloseButton::staticMetaObject, "KFabroCloseButton", "QPushButton", {}},
    };
    for (const MetaClassRow &row : rows)
        expectMetaClassRow(row);
}

} // namespace
