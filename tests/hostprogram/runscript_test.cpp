// scripts/run.sh as a newcomer runs it, over stand-ins of the package and
// build tools: one line per step, the tools' own output in a log file that is
// named, and shown whole when a step fails.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// A stand-in program in `folder`.
void writeTool(const QString &folder, const QString &name, const QByteArray &script)
{
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

struct ScriptRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

struct RunCase
{
    const char *name;
    const char *missing;   // the packages dpkg does not know as installed
    bool buildFails;
    int exitCode;
    QStringList stepLines; // what stderr says, in order, without the shown log
    const char *shownFromLog;
    const char *out;
};

TEST(RunScript, SaysOneLineAStepAndKeepsTheToolsOutputInALog)
{
    const RunCase cases[] = {
        {"a fresh machine", "ccache", false, 0,
         {QStringLiteral("run.sh: installing 1 package: ccache"),
          QStringLiteral("run.sh: building kfabrohost and the add-on in %1"),
          QStringLiteral("run.sh: running kfabrohost (the setup's output is in %1/run-setup.log)")},
         nullptr, "transcript shell --profile p\n"},
        {"a build that fails", "", true, 1,
         {QStringLiteral("run.sh: building kfabrohost and the add-on in %1"),
          QStringLiteral("run.sh: building failed; what it printed (kept in %1/run-setup.log):")},
         "ninja: build stopped: subcommand failed.", ""},
    };
    for (const RunCase &row : cases) {
        SCOPED_TRACE(row.name);
        testsupport::TemporaryRoot root;
        const QString tools = root.path() + QStringLiteral("/tools");
        const QString build = root.path() + QStringLiteral("/build");
        ASSERT_TRUE(QDir().mkpath(tools));
        writeTool(tools, QStringLiteral("dpkg-query"),
                  "for p in $STUB_MISSING; do [ \"$p\" = \"$3\" ] && exit 1; done\n"
                  "printf 'install ok installed'\n");
        writeTool(tools, QStringLiteral("apt-get"),
                  "i=0; while [ $i -le 100 ]; do echo \"Reading database ... $i%\"; i=$((i+5)); done\n");
        writeTool(tools, QStringLiteral("sudo"), "exec \"$@\"\n");
        writeTool(tools, QStringLiteral("cmake"),
                  "if [ \"$1\" != --build ]; then echo '-- Configuring done'; exit 0; fi\n"
                  "if [ -n \"$STUB_BUILD_FAILS\" ]; then echo 'ninja: build stopped: subcommand failed.'; exit 1; fi\n"
                  "mkdir -p \"$2/hostprogram\"\n"
                  "printf '#!/bin/sh\\necho transcript \"$@\"\\n' > \"$2/hostprogram/kfabrohost\"\n"
                  "chmod +x \"$2/hostprogram/kfabrohost\"\n");

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), tools + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("BUILD_DIR"), build);
        environment.insert(QStringLiteral("STUB_MISSING"), QString::fromLatin1(row.missing));
        environment.insert(QStringLiteral("STUB_BUILD_FAILS"), row.buildFails ? QStringLiteral("1") : QString());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral(RUN_SCRIPT_PATH), QStringLiteral("shell"),
                                                  QStringLiteral("--profile"), QStringLiteral("p")});
        ASSERT_TRUE(process.waitForFinished(30000));
        ScriptRun run;
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());

        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, QString::fromLatin1(row.out));
        QStringList expected;
        for (const QString &line : row.stepLines)
            expected << (line.contains(QLatin1String("%1")) ? line.arg(build) : line);
        const QStringList said = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                     .filter(QRegularExpression(QStringLiteral("^run\\.sh: ")));
        EXPECT_EQ(said, expected) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Reading database"))) << "no wall of progress lines";
        if (row.shownFromLog) {
            EXPECT_TRUE(run.err.contains(QLatin1String(row.shownFromLog))) << run.err.toStdString();
        }
        QFile log(build + QStringLiteral("/run-setup.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString kept = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(kept.contains(QStringLiteral("-- Configuring done"))) << kept.toStdString();
        EXPECT_EQ(kept.contains(QStringLiteral("Reading database ... 100%")), QString::fromLatin1(row.missing) != QString())
            << kept.toStdString();
    }
}

} // namespace
