// weight --black-box against the indicator simulator on a pseudo-terminal: each cheat of the load
// script flagged by its detector, the honest loads by none.
#include "core/data/DataModule.h"
#include "core/indicator/IndicatorModel.h"
#include "core/site/ProgramFolderSetup.h"
#include "core/site/Site.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class BlackBoxCommandTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flagsEachCheatOfTheScript();
    void refusesWhileThePortIsHeld();

private:
    /** A folder reading a Toledo indicator (it reports motion) simulated with `script`; the sim runs. */
    bool startScale(QTemporaryDir& dir, QProcess& sim, const QByteArray& script);
};

namespace {

void stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

bool BlackBoxCommandTest::startScale(QTemporaryDir& dir, QProcess& sim, const QByteArray& script)
{
    if (ProgramFolderSetup::create(dir.path(), {}))
        return false;
    DataModule dm(dir.path());
    if (Site::open(dm) != DataModule::OpenResult::Ok)
        return false;
    std::optional<IndicatorModel> model = IndicatorModels::find(dm.Parameters(), u"托利多连续输出"_s);
    if (!model)
        return false;
    sim.start(QStringLiteral(INDICATOR_SIM),
              {u"--format"_s, u"toledo-continuous"_s, u"--interval"_s, u"100"_s, u"--rate"_s, model->Baudrate,
               u"--bits"_s, model->Bytesize, u"--parity"_s, model->Parity.toLower()});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return false;
    model->Commname = QString::fromLocal8Bit(sim.readLine()).trimmed();
    IndicatorModels::save(dm, *model);
    sim.write(script);
    return sim.waitForBytesWritten(5000);
}

void BlackBoxCommandTest::flagsEachCheatOfTheScript()
{
    const QByteArray script = "weight 0 0.5\n"
                              // honest: drives on slowly, settles, drives off
                              "drive 15000 6\nweight 15000 3\ndrive 0 3\nweight 0 0.5\n"
                              // a remote-controlled step of 400 kg while the truck stands
                              "drive 16000 4\nweight 16000 3.5\nremote 400 2\ndrive 0 3\nweight 0 0.5\n"
                              // parked partly off: the weight creeps and never settles
                              "drive 14000 4\ncreep 14600 6\ndrive 0 3\nweight 0 0.5\n"
                              // the driver steps off while the truck stands
                              "drive 12000 4\nweight 12000 3.5\nstepoff 75 3.5\ndrive 0 3\nweight 0 0.5\n"
                              // the platform keeps moving
                              "drive 13000 4\nmoving 6 200\ndrive 0 3\nweight 0 0.5\n"
                              // honest again
                              "drive 15000 4\nweight 15000 3.5\ndrive 0 3\nweight 0\n";
    QTemporaryDir dir;
    QProcess sim;
    QVERIFY(startScale(dir, sim, script));
    QProcess job;
    job.start(QStringLiteral(WEIGHT_PROGRAM),
              {u"--folder"_s, dir.path(), u"--black-box"_s, u"--for"_s, u"88"_s});
    QVERIFY(job.waitForFinished(120000));
    stop(sim);
    QCOMPARE(job.exitStatus(), QProcess::NormalExit);
    QCOMPARE(job.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(job.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    static const QRegularExpression pattern(
        u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t(\\d+)\t(\\d+)\t([a-z,-]+)$"_s);
    QStringList peaksAndFlags;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = pattern.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QVERIFY(m.captured(2).toInt() > 30); // ten readings a second
        peaksAndFlags.append(m.captured(1) + u' ' + m.captured(3));
    }
    QVERIFY2(peaksAndFlags.size() == 6, qPrintable(lines.join(u'\n')));
    // The peaks of driving on may lie above the settled weight; the flags may not vary.
    QStringList flags;
    for (const QString& entry : peaksAndFlags)
        flags.append(entry.section(u' ', 1));
    QVERIFY2(flags == (QStringList{u"-"_s, u"jump"_s, u"unstable"_s, u"offplateau"_s, u"unstable"_s, u"-"_s}),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(QString::fromUtf8(job.readAllStandardError()).isEmpty(), "nothing on standard error");
}

void BlackBoxCommandTest::refusesWhileThePortIsHeld()
{
    QTemporaryDir dir;
    QProcess sim;
    QVERIFY(startScale(dir, sim, "weight 0\n"));
    QProcess first;
    first.start(QStringLiteral(WEIGHT_PROGRAM), {u"--folder"_s, dir.path(), u"--black-box"_s});
    QVERIFY(first.waitForStarted(5000));
    QTest::qWait(1500);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    second.start(QStringLiteral(WEIGHT_PROGRAM),
                 {u"--folder"_s, dir.path(), u"--black-box"_s, u"--for"_s, u"5"_s});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(second.readAllStandardError()).trimmed();
    QVERIFY2(err.startsWith(u"weight: "_s) && err.size() > 8, qPrintable(err));

    // SIGTERM ends the recorder as a success.
    first.terminate();
    QVERIFY(first.waitForFinished(5000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    stop(sim);
}

QTEST_GUILESS_MAIN(BlackBoxCommandTest)
#include "tst_blackboxcommand.moc"
