// The host's command line as the entry call reads it: arguments split with
// Windows' rules, then the options at its start. An option is an argument of
// at least 2 characters that starts with "/" or "-". One of 4 or more
// characters is split at its first "=", or, when it holds none, at its first
// ":"; the key is what lies between the leading character and the separator,
// the value all after it. A shorter option, or one without a separator, is all
// key and no value. Keys are lower-cased, values keep their case, and a later
// option replaces the value of an earlier one with the same key. The first
// argument that is no option ends the options.
//
// Thread-safety: none; one parser per call.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class KHostCommandLine
{
public:
    // Fills the parser; with `hasProgram` a first argument that is no option is the
    // program. False for an empty command line or one that splits into nothing.
    bool parse(const QString &commandLine, bool hasProgram);
    // The value of the option (the key is lower-cased first); a null string when absent.
    QString value(const QString &key) const;

    static bool isOption(const QString &argument);
    void parseOption(const QString &argument);

    QStringList arguments() const { return m_arguments; }
    QString program() const { return m_program; }
    int optionEnd() const { return m_optionEnd; }
    QMap<QString, QString> options() const { return m_options; }
    // What follows the last option read (the whole line when none was read).
    QString remainder() const { return m_remainder; }

private:
    QStringList m_arguments;
    QString m_program;
    int m_optionEnd = 0;
    QMap<QString, QString> m_options;
    QString m_remainder;
};
