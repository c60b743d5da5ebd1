/*
 * Compares the Qt meta-objects of the loader classes with written-out rows: class name, base
 * class, and the signals and slots with their signatures and parameter names. A renamed, added or
 * reordered slot therefore fails here, even where string-based connections would compile and break
 * only at run time.
 */
#include <gtest/gtest.h>

#include "kfabropluginloadhelper.h"
#include "kfabrowebresupdate.h"
#include "kshapetoiconrules.h"
#include "ksharedmemoryfile.h"
#include "kxfabrocore.h"
#include "kxfabrocore_p.h"

#include <metaobjectrows.h>

namespace {

// Slots are matched by their normalized signature, so "QString" stands for a const reference too.
// The empty method lists also matter: a slot added to one of those classes needs a row here.
TEST(MetaObject, TheLoaderClassesMatchTheirRows)
{
    expectMetaClassRow({&fabro::KxFabroCore::staticMetaObject,
                        "fabro::KxFabroCore",
                        "QObject",
                        {{MetaSlot, MetaPrivate, "onTerm()", ""}}});
    expectMetaClassRow({&fabro::KxFabroCorePrivate::staticMetaObject, "fabro::KxFabroCorePrivate", "QObject", {}});
    expectMetaClassRow({&KSharedMemoryFile::staticMetaObject, "KSharedMemoryFile", "QObject", {}});
    expectMetaClassRow({&KFabroPluginLoadHelper::staticMetaObject,
                        "KFabroPluginLoadHelper",
                        "QObject",
                        {{MetaSlot, MetaPrivate, "onPluginTrigger(QString)", "pluginName"},
                         {MetaSlot, MetaPrivate, "onLoadPlugins(QString,QStringList)", "triggerPlugin,plugins"},
                         {MetaSlot, MetaPrivate, "onPluginManagerLoaded()", ""},
                         {MetaSlot, MetaPrivate, "onPluginLoadSuccess()", ""},
                         {MetaSlot, MetaPrivate, "onPluginLoadFailed()", ""}}});
    expectMetaClassRow({&KFabroWebresUpdate::staticMetaObject,
                        "KFabroWebresUpdate",
                        "QObject",
                        {{MetaSignal, MetaPublic, "downloadFinished(bool)", ""}}});
}

// The rules run by index in this order; the range is spelt with its namespace
// (registered under the bare "VmoShapeRange*" too), the answer is a "Reason".
TEST(MetaObject, TheShapeRulesDeclareTheirFourRulesInOrder)
{
    expectMetaClassRow({&KShapeToIconRules::staticMetaObject,
                        "KShapeToIconRules",
                        "QObject",
                        {{MetaSlot, MetaPrivate, "isNotCreateCrop(oldapi::VmoShapeRange*)", "range"},
                         {MetaSlot, MetaPrivate, "hasNoTextInShape(oldapi::VmoShapeRange*)", "range"},
                         {MetaSlot, MetaPrivate, "suitableSize(oldapi::VmoShapeRange*)", "range"},
                         {MetaSlot, MetaPrivate, "groupBoolFill(oldapi::VmoShapeRange*)", "range"}}});
    // The rows above carry no return type, so it is checked separately.
    const QMetaObject &meta = KShapeToIconRules::staticMetaObject;
    // Starting at methodOffset() skips what is inherited from QObject, such as destroyed() and
    // deleteLater(), whose return type is not "Reason".
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        EXPECT_STREQ(meta.method(i).typeName(), "Reason") << meta.method(i).methodSignature().constData();
}

} // namespace
