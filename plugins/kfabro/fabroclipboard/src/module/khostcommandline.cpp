/*
 * Turns one command line into a program name, a map of options and the rest of the line. parse()
 * splits the text, walks the leading options through parseOption(), which fills the map, and then
 * finds the end of the last one in the original text; value() reads the map afterwards.
 */
#include "khostcommandline.h"

#include <windows.h>

#include <shellapi.h>

bool KHostCommandLine::parse(const QString &commandLine, bool hasProgram)
{
    // CommandLineToArgvW answers an empty string with the path of the running executable, so it
    // must not get that far.
    if (commandLine.isEmpty())
        return false;
    QStringList arguments;
    int count = 0;
    if (LPWSTR *split = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(commandLine.utf16()), &count)) {
        for (int i = 0; i < count; ++i) {
            if (split[i])
                arguments.append(QString::fromUtf16(split[i]));
        }
        // The array and its strings are one block, freed by this single call once the strings are
        // copied.
        LocalFree(split);
    }
    m_arguments = arguments;
    if (m_arguments.isEmpty())
        return false;

    m_optionEnd = 0;
    if (hasProgram && !isOption(m_arguments.first())) {
        m_program = m_arguments.first();
        m_optionEnd = 1;
    }
    while (m_optionEnd < m_arguments.size() && isOption(m_arguments.at(m_optionEnd))) {
        parseOption(m_arguments.at(m_optionEnd));
        ++m_optionEnd;
    }
    m_remainder = commandLine;
    if (m_optionEnd > 0) {
        const QString &last = m_arguments.at(m_optionEnd - 1);
        // For "app /tr=8 /qc=QQ== rest" the last option is found at 10 and is 8 long, so the
        // remainder starts at 19 with "rest". An option whose quotes the split removed may not be
        // found; the whole line then stays.
        const int at = commandLine.indexOf(last, 0, Qt::CaseSensitive);
        // One character on, past the blank after the option.
        const int after = at + last.size() + 1;
        if (at >= 0)
            m_remainder = after < commandLine.size() ? commandLine.mid(after) : QString();
    }
    return true;
}

QString KHostCommandLine::value(const QString &key) const
{
    const auto found = m_options.constFind(key.toLower());
    return found == m_options.constEnd() ? QString() : found.value();
}

bool KHostCommandLine::isOption(const QString &argument)
{
    return argument.size() >= 2 && (argument.at(0) == QLatin1Char('/') || argument.at(0) == QLatin1Char('-'));
}

void KHostCommandLine::parseOption(const QString &argument)
{
    int separator = -1;
    if (argument.size() >= 4) {
        // "=" wins even after a ":", so "/a:b=c" has the key "a:b". In "/qc=QQ==" the separator is
        // at 3, which leaves the key "qc" and the value "QQ==" with its padding.
        separator = argument.indexOf(QLatin1Char('='));
        if (separator < 0)
            separator = argument.indexOf(QLatin1Char(':'));
    }
    if (separator < 0) {
        // Present with an empty value, which value() tells from an absent option.
        m_options.insert(argument.mid(1).toLower(), QLatin1String(""));
        return;
    }
    m_options.insert(argument.mid(1, separator - 1).toLower(), argument.mid(separator + 1));
}
