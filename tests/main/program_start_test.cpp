#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QStringList moduleFiles = {
    QStringLiteral("bass.dll"),    QStringLiteral("bass_fx.dll"), QStringLiteral("bassasio.dll"),
    QStringLiteral("bassenc.dll"), QStringLiteral("bassmix.dll"), QStringLiteral("basswasapi.dll"),
};

struct ProgramRun
{
    int exitCode = 0;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray output;
    QByteArray errors;
};

ProgramRun runProgram(const QString &tempDir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempDir);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUAVEX_PROGRAM), QStringList());
    process.waitForFinished(-1);
    return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace

TEST(ProgramStart, LoadsTheAudioModulesFromFreshCopiesAndDeletesThemAtExit)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString copyFolder = temp.filePath(QStringLiteral("QUAVEX/x64"));
    ASSERT_TRUE(QDir().mkpath(copyFolder));
    // Stale files under the modules' names: the program must overwrite them
    // with the carried modules to load at all.
    for (const QString &name : moduleFiles) {
        QFile stale(copyFolder + QLatin1Char('/') + name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }

    const ProgramRun run = runProgram(temp.path());

    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, QByteArray("QUAVEX " QUAVEX_VERSION "\n"));
    EXPECT_TRUE(QDir(copyFolder).exists());
    EXPECT_EQ(QDir(copyFolder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

TEST(ProgramStart, ExitsWithTheMessageWhenTheModulesCannotBeCopied)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A temporary "directory" that is a plain file: no copy folder can be made.
    const QString notAFolder = temp.filePath(QStringLiteral("file"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const ProgramRun run = runProgram(notAFolder);

    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(run.errors.contains("Some libraries could not be loaded. \nNot enough space?\n"
                                    "Not enough permissions for Temp folder?\n\nExiting now"))
        << run.errors.toStdString();
    EXPECT_TRUE(run.output.isEmpty());
}
