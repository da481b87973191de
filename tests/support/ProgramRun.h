#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

/** What a run of one of the programs gave: its exit code (-1 when it ended by a signal) and its output. */
struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

/** Runs `program` with `arguments` to its end (at most two minutes). */
inline ProgramRun runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}
