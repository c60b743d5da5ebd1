// The resource types of the plug-in preloader: which sibling plug-ins are
// related (they share a type), which are watched at all, which type switches
// apply to a plug-in; the numbered plug-in table that configured lists may use,
// and the aliases (one plug-in standing for another in another application).
//
// The type table is built once per process, on first use, from the built-in
// types and the remote configuration ("KFabroCommon"/"pluginLoadTypes" and one
// key per type name); a change of the configuration takes effect in the next
// process. Group references ("%name") are resolved one level deep.
//
// The plug-in names are product configuration: each is the host plug-in
// manager's name of one sibling plug-in.
// Thread-safety: the tables are built under thread-safe static initialisation,
// then only read; any thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The remote application configuration's value of group/key
// (fabro::KFabroAppconfigHelper, cached for 3600 s), or `defaultValue` without
// the configuration service.
QString readFabroAppConfig(const QString &group, const QString &key, const QString &defaultValue);

// One line of the preloader's log: the parts joined with one blank, to the
// component log (KFabroLog levels: 0 info, 1 error).
void logPreloaderLine(const QStringList &parts, int level = 0);

// The process-wide type table: type name -> plug-in names (no duplicates; the
// order inside a list is not defined).
const QMap<QString, QStringList> &pluginLoadTypes();
QMap<QString, QStringList> buildPluginLoadTypes();
// The types whose lists hold the name (exact comparison), in ascending key order.
QStringList pluginTypesOf(const QString &pluginName);
// Every plug-in of the type table, once each; made on first use, kept for the process.
const QStringList &watchedPlugins();

// The name of a numbered plug-in (1 to 21) for a decimal number of the table,
// else the text itself.
QString pluginNameByNumber(const QString &text);
// For "%type", that type's list in `table` (empty when absent); for any other
// entry, the entry alone.
QStringList expandPluginGroup(const QString &entry, const QMap<QString, QStringList> &table);

// Plug-in name -> the names that stand for it elsewhere.
const QMap<QString, QStringList> &pluginAliases();
// The list followed by the aliases of its members, without duplicates.
QStringList withPluginAliases(const QStringList &plugins);
// The plug-in an alias stands for (the first in key order), or the name itself.
QString pluginOfAlias(const QString &name);

// The plug-in the preloader never loads ahead of use (the table-beautification add-on).
const QStringList &neverPreloadPlugins();

// The plug-ins whose web resources are updated after a preload, and those of
// them that carry one package per key of their version section.
const QStringList &webResourcePlugins();
const QStringList &perKeyWebResourcePlugins();
