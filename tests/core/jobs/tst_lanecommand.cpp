// weight --lane as a program: its argument errors, a device that cannot start or does not answer, a folder
// whose lane has no devices, and a quiet run.
#include "PseudoTerminal.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/indicator/IndicatorModel.h"
#include "core/site/ProgramFolderSetup.h"
#include "core/site/Site.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class LaneCommandTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exits_data();
    void exits();

private:
    QTemporaryDir m_dir;
    /** A folder whose [无人值守] names no device. */
    QTemporaryDir m_bare;
    /** The selected indicator's port, so the folder's lane can start on any machine. */
    PseudoTerminal m_indicator;
    quint16 m_port = 0;
};

void LaneCommandTest::initTestCase()
{
    for (const QTemporaryDir* dir : {&m_bare, &m_dir}) {
        QVERIFY(!ProgramFolderSetup::create(dir->path(), {}));
        DataModule dm(dir->path());
        QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
        std::optional<IndicatorModel> model = IndicatorModels::selected(dm.Parameters());
        QVERIFY(model);
        model->Commname = m_indicator.slave;
        IndicatorModels::save(dm, *model);
    }
    DataModule dm(m_dir.path());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    // A port of its own for the camera listener, free when the test starts.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_port = probe.serverPort();
    IniFile(dm.iniPath()).writeInteger(u"无人值守"_s, u"监听端口"_s, m_port);
}

void LaneCommandTest::exits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");

    const QString folder = m_dir.path();
    QTest::newRow("no folder") << QStringList{u"--lane"_s} << false << 2 << u"--lane needs --folder DIR"_s;
    QTest::newRow("seconds not a number")
        << QStringList{u"--folder"_s, folder, u"--lane"_s, u"--for"_s, u"x"_s} << false << 2
        << u"--lane needs --folder DIR"_s;
    QTest::newRow("no program folder")
        << QStringList{u"--folder"_s, folder + u"/none"_s, u"--lane"_s} << false << 1 << u"weight: "_s;
    QTest::newRow("listener port taken")
        << QStringList{u"--folder"_s, folder, u"--lane"_s, u"--for"_s, u"5"_s} << true << 1 << u"车牌相机"_s;
    QTest::newRow("no device configured")
        << QStringList{u"--folder"_s, m_bare.path(), u"--lane"_s, u"--for"_s, u"1"_s} << false << 1
        << u"车道没有配置任何设备"_s;
    // No relay board answers: the lane says so, waits with its barriers shut and finishes nobody.
    QTest::newRow("no vehicle") << QStringList{u"--folder"_s, folder, u"--lane"_s, u"--for"_s, u"1"_s}
                                << false << 0 << u"继电器板无应答"_s;
}

void LaneCommandTest::exits()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, portTaken);
    QFETCH(int, code);
    QFETCH(QString, error);

    QTcpServer holder;
    if (portTaken)
        QVERIFY(holder.listen(QHostAddress::LocalHost, m_port));
    QProcess job;
    job.start(QStringLiteral(WEIGHT_PROGRAM), arguments);
    QVERIFY(job.waitForFinished(30000));
    QCOMPARE(job.exitStatus(), QProcess::NormalExit);
    QCOMPARE(job.exitCode(), code);
    QVERIFY(job.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(job.readAllStandardError());
    QVERIFY2(err.contains(error), qPrintable(err));
}

QTEST_GUILESS_MAIN(LaneCommandTest)
#include "tst_lanecommand.moc"
