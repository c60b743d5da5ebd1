/*
 * Relates sibling plug-ins by type and answers lookups on that relation. Text from the remote
 * configuration is split into entries, each a number, a name or a group reference;
 * buildPluginLoadTypes resolves the references first and the numbers after them, and the lookups
 * compare against the resulting names. The tables sit in function-local statics, so one that needs
 * another builds it on demand, whatever the order of the first calls. Nothing here loads a
 * plug-in: the functions hand out name lists and leave acting on them to the callers.
 */
#include "kpluginloadtypes.h"

#include "kfabrolog.h"
#include "kxapphelpers.h"

#include <kfabroappconfighelper.h>

#include <QSet>

namespace {

const char kCommonGroup[] = "KFabroCommon";
const int kConfigCacheSeconds = 3600;

// The numbered plug-ins: the host's names of the sibling plug-ins.
const QMap<int, QString> &numberedPlugins()
{
    // Configured lists and the numbered() calls below refer to plug-ins by these keys, so a
    // changed key redirects both: 12 puts kfabrotablestyle into the type table, the aliases and
    // the web resource list.
    static const QMap<int, QString> plugins{
        {1, QStringLiteral("kdocrecommend")},      {2, QStringLiteral("kfabro")},
        {3, QStringLiteral("kfabrofont")},         {4, QStringLiteral("kfabrotextbox")},
        {5, QStringLiteral("kfabrowordart")},      {6, QStringLiteral("kfabrosymbol")},
        {7, QStringLiteral("kfabroicon")},         {8, QStringLiteral("kfabropictureframe")},
        {9, QStringLiteral("kfabropicturemask")},  {10, QStringLiteral("kfabrochart")},
        {11, QStringLiteral("kfabrotablebeautify")}, {12, QStringLiteral("kfabrotablestyle")},
        {13, QStringLiteral("kfabroprocesson")},   {14, QStringLiteral("kfabrothemecolor")},
        {15, QStringLiteral("kfabrogradient")},    {16, QStringLiteral("kfabrocover")},
        {17, QStringLiteral("kfabroheaderfooter")}, {18, QStringLiteral("kfabrosound")},
        {19, QStringLiteral("kfabrovideo")},       {20, QStringLiteral("kfabropicture")},
        {21, QStringLiteral("kfabrovyppicture")},
    };
    return plugins;
}

QString numbered(int number)
{
    return numberedPlugins().value(number);
}

// The built-in types, their members as numbers of the table (or references).
QMap<QString, QStringList> defaultPluginLoadTypes()
{
    // The picture entry of %image depends on the application: 21 (kfabrovyppicture) when
    // isVypApp() holds, else 20 (kfabropicture). %fabro holds group names alone, so it yields
    // plug-ins only through the reference step of buildPluginLoadTypes.
    return {
        {QStringLiteral("%template"), {QStringLiteral("1"), QStringLiteral("2")}},
        {QStringLiteral("%text"),
         {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("2")}},
        {QStringLiteral("%image"),
         {isVypApp() ? QStringLiteral("21") : QStringLiteral("20"), QStringLiteral("7"), QStringLiteral("8"),
          QStringLiteral("9"), QStringLiteral("2")}},
        {QStringLiteral("%table"),
         {QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
          QStringLiteral("2")}},
        {QStringLiteral("%page"), {QStringLiteral("14"), QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("17")}},
        {QStringLiteral("%media"), {QStringLiteral("18"), QStringLiteral("19"), QStringLiteral("2")}},
        {QStringLiteral("%fabro"),
         {QStringLiteral("%template"), QStringLiteral("%text"), QStringLiteral("%image"), QStringLiteral("%table"),
          QStringLiteral("%page"), QStringLiteral("%media")}},
    };
}

QStringList distinct(const QStringList &list)
{
    QStringList result = list;
    // The first occurrence of an entry stays in its place; later ones go.
    result.removeDuplicates();
    return result;
}

bool isGroupReference(const QString &entry)
{
    return entry.startsWith(QLatin1Char('%'));
}

} // namespace

void logPreloaderLine(const QStringList &parts, int level)
{
    KFabroLog::instance()->log(parts.join(QLatin1Char(' ')), level);
}

QString readFabroAppConfig(const QString &group, const QString &key, const QString &defaultValue)
{
    fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance();
    if (!config)
        return defaultValue;
    return config->getFabroAppConfig(group, key, defaultValue, false, kConfigCacheSeconds);
}

QString pluginNameByNumber(const QString &text)
{
    bool isNumber = false;
    // A number outside the table is kept as text: "3" becomes kfabrofont, while "22" stays "22".
    const int number = text.toInt(&isNumber, 10);
    if (isNumber && numberedPlugins().contains(number))
        return numbered(number);
    return text;
}

QStringList expandPluginGroup(const QString &entry, const QMap<QString, QStringList> &table)
{
    if (isGroupReference(entry))
        return table.value(entry);
    return {entry};
}

QMap<QString, QStringList> buildPluginLoadTypes()
{
    const QMap<QString, QStringList> defaults = defaultPluginLoadTypes();
    QMap<QString, QStringList> table;
    const QStringList typeNames =
        readFabroAppConfig(QLatin1String(kCommonGroup), QStringLiteral("pluginLoadTypes"), QStringLiteral("%fabro"))
            .split(QLatin1Char(';'));
    for (const QString &type : typeNames) {
        const QString value = readFabroAppConfig(QLatin1String(kCommonGroup), type, QString());
        // Splitting an empty text would give a list of one empty entry, not an empty list, and the
        // fallback to the built-in type below would then never apply.
        QStringList list = value.isEmpty() ? QStringList() : value.split(QLatin1Char(';'));
        if (list.isEmpty() && defaults.contains(type))
            list = defaults.value(type);
        if (!list.isEmpty())
            table.insert(type, list);
    }

    // References, one level: what a referred list holds is appended as it stands.
    for (const QString &type : table.keys()) {
        QStringList list = table.value(type);
        // A copy of the entries, because the list changes below: its references are removed first
        // and then looked up from this copy, so a reference that neither table knows leaves
        // nothing behind.
        const QSet<QString> entries(list.begin(), list.end());
        for (const QString &entry : entries) {
            if (isGroupReference(entry))
                list.removeAll(entry);
        }
        for (const QString &entry : entries) {
            // A configured group wins over the built-in one of the same name. Types are handled in
            // ascending key order, so a reference to an earlier type takes its already expanded
            // list.
            if (table.contains(entry))
                list += expandPluginGroup(entry, table);
            else if (defaults.contains(entry))
                list += expandPluginGroup(entry, defaults);
        }
        table.insert(type, distinct(list));
    }

    for (const QString &type : table.keys()) {
        QStringList names;
        for (const QString &entry : distinct(table.value(type))) {
            // Numbers are resolved after the references, since a referred list may bring in more
            // of them. From "3;;kfabrofont" the empty part is dropped here, and the other two give
            // the same name, which the last distinct() merges.
            const QString name = pluginNameByNumber(entry);
            if (!name.isEmpty())
                names.append(name);
        }
        table.insert(type, distinct(names));
    }
    return table;
}

const QMap<QString, QStringList> &pluginLoadTypes()
{
    static const QMap<QString, QStringList> table = buildPluginLoadTypes();
    return table;
}

QStringList pluginTypesOf(const QString &pluginName)
{
    QStringList types;
    const QMap<QString, QStringList> &table = pluginLoadTypes();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // The lists hold resolved names, so "3" finds nothing, and an alias is found only where a
        // list names it itself.
        if (it.value().contains(pluginName))
            types.append(it.key());
    }
    return types;
}

const QStringList &watchedPlugins()
{
    static const QStringList plugins = [] {
        QStringList all;
        for (const QStringList &list : pluginLoadTypes())
            all += list;
        return distinct(all);
    }();
    return plugins;
}

const QMap<QString, QStringList> &pluginAliases()
{
    static const QMap<QString, QStringList> aliases{
        {numbered(12), {QStringLiteral("kfabrovyptablestyle")}},
        {numbered(9), {QStringLiteral("kfabropicturemaskex")}},
    };
    return aliases;
}

QStringList withPluginAliases(const QStringList &plugins)
{
    QStringList result = plugins;
    // Walks the input, not the growing result, so an added alias is not looked up in turn:
    // kfabropicturemask gives itself and kfabropicturemaskex.
    for (const QString &plugin : plugins)
        result += pluginAliases().value(plugin);
    return distinct(result);
}

QString pluginOfAlias(const QString &name)
{
    const QMap<QString, QStringList> &aliases = pluginAliases();
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        // The reverse lookup: kfabrovyptablestyle gives kfabrotablestyle.
        if (it.value().contains(name))
            return it.key();
    }
    return name;
}

const QStringList &neverPreloadPlugins()
{
    // The built-in %table type lists this plug-in too, so it can still appear among the watched
    // ones; leaving it out of loading is up to the code that uses this list.
    static const QStringList plugins{numbered(11)};
    return plugins;
}

const QStringList &webResourcePlugins()
{
    // The first entry is the alias of kfabrotablestyle, taken from the alias table so that the two
    // cannot drift apart. The last two have no number and are spelled out.
    static const QStringList plugins{
        pluginAliases().value(numbered(12)).value(0),
        numbered(3),
        numbered(4),
        numbered(5),
        numbered(8),
        numbered(12),
        numbered(16),
        numbered(17),
        numbered(18),
        QStringLiteral("kfabropiclib"),
        QStringLiteral("kfabrobullet"),
    };
    return plugins;
}

const QStringList &perKeyWebResourcePlugins()
{
    static const QStringList plugins{QStringLiteral("kfabropiclib")};
    return plugins;
}
