#include "IndicatorTest.h"
#include "core/site/Site.h"

#include "TestFolder.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/Sql.h"
#include "core/indicator/IndicatorModel.h"
#include "core/indicator/ModelFile.h"
#include "core/indicator/Protocols.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(LineSettings)

namespace {

LineSettings line(LineSettings::Parity parity, int bits, LineSettings::StopBits stop)
{
    LineSettings s;
    s.portName = u"COM2"_s;
    s.baudRate = 2400;
    s.parity = parity;
    s.dataBits = bits;
    s.stopBits = stop;
    s.readIntervalTimeout = 18;
    return s;
}

} // namespace

void IndicatorTest::stationLineSettings_data()
{
    QTest::addColumn<QStringList>("texts"); // Parity, Bytesize, Stopbits
    QTest::addColumn<LineSettings>("expected");
    using P = LineSettings::Parity;
    using S = LineSettings::StopBits;
    QTest::newRow("8N1") << QStringList{u"None"_s, u"8"_s, u"1"_s} << line(P::None, 8, S::One);
    QTest::newRow("any letter case") << QStringList{u"even"_s, u"7"_s, u"2"_s} << line(P::Even, 7, S::Two);
    QTest::newRow("space parity") << QStringList{u"SPACE"_s, u"6"_s, u"1"_s} << line(P::Space, 6, S::One);
    QTest::newRow("unknown texts") << QStringList{u"x"_s, u"5"_s, u"1.5"_s} << line(P::None, 8, S::Two);
}

void IndicatorTest::stationLineSettings()
{
    QFETCH(QStringList, texts);
    QFETCH(LineSettings, expected);
    IndicatorModel m;
    m.Commname = u"COM2"_s;
    m.Baudrate = u" 2400"_s;
    m.CountChar = u"18"_s;
    m.Parity = texts[0];
    m.Bytesize = texts[1];
    m.Stopbits = texts[2];
    QCOMPARE(m.stationLineSettings(), expected);

    m.CountChar = u"十八"_s;
    QVERIFY_THROWS_EXCEPTION(ConversionError, m.stationLineSettings());
}

void IndicatorTest::consoleKeepsUnknownSettings()
{
    using P = LineSettings::Parity;
    const LineSettings previous = line(P::Odd, 7, LineSettings::StopBits::Two);
    // The console knows no "Space" and leaves what it does not know as it was.
    const LineSettings s =
        consoleLineSettings(previous, u"COM4"_s, u"9600"_s, u"Space"_s, u"9"_s, u"x"_s, u"50"_s);
    QCOMPARE(s.portName, u"COM4"_s);
    QCOMPARE(s.baudRate, 9600);
    QCOMPARE(s.parity, P::Odd);
    QCOMPARE(s.dataBits, 7);
    QCOMPARE(s.stopBits, LineSettings::StopBits::Two);
    QCOMPARE(s.readIntervalTimeout, 50);
    QVERIFY_THROWS_EXCEPTION(ConversionError,
                             consoleLineSettings(previous, u"COM4"_s, u"96OO"_s, {}, {}, {}, u"50"_s));
}

void IndicatorTest::lineSettingsRoundTrip_data()
{
    QTest::addColumn<LineSettings>("settings");
    using P = LineSettings::Parity;
    using S = LineSettings::StopBits;
    QTest::newRow("8N1") << line(P::None, 8, S::One);
    QTest::newRow("7E2") << line(P::Even, 7, S::Two);
    QTest::newRow("6O1") << line(P::Odd, 6, S::One);
    QTest::newRow("mark") << line(P::Mark, 8, S::Two);
    QTest::newRow("space") << line(P::Space, 7, S::One);
}

void IndicatorTest::lineSettingsRoundTrip()
{
    QFETCH(LineSettings, settings);
    IndicatorModel m;
    m.name = u"某仪表"_s;
    m.Commname = settings.portName;
    m.protocol = u"generic"_s;
    m.setLine(settings);
    // What the model writes, the station opens with, and a settings file carries to another PC.
    QCOMPARE(m.stationLineSettings(), settings);
    IndicatorModel carried = ModelFile::read(ModelFile::write(m));
    QCOMPARE(carried.Commname, QString());
    carried.Commname = settings.portName;
    QCOMPARE(carried.stationLineSettings(), settings);

    // Data bits the station would not open with are not written either.
    m.Bytesize = u"5"_s;
    QVERIFY_THROWS_EXCEPTION(ConversionError, ModelFile::write(m));
}

void IndicatorTest::folderShipsAModelPerProtocol()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().Parameters();
    QStringList protocols;
    for (const QString& name : IndicatorModels::names(db)) {
        const IndicatorModel m = *IndicatorModels::find(db, name);
        protocols.append(m.protocol);
        // Every shipped model opens a line as it is.
        m.stationLineSettings();
    }
    protocols.sort();
    QStringList all = Protocols::names();
    all.sort();
    QCOMPARE(protocols, all);

    // Today's model stays the selected one.
    const IndicatorModel selected = *IndicatorModels::selected(db);
    QCOMPARE(selected.name, u"通用连续输出仪表"_s);
    QCOMPARE(selected.protocol, u"generic"_s);
    const IndicatorModel toledo = *IndicatorModels::find(db, u"托利多连续输出"_s);
    QCOMPARE(toledo.protocol, u"toledo-continuous"_s);
    QCOMPARE(toledo.stationLineSettings().dataBits, 7);
    QCOMPARE(toledo.stationLineSettings().parity, LineSettings::Parity::Even);
    QCOMPARE(IndicatorModels::find(db, u"耀华 XK3190 tf0"_s)->protocol, u"yaohua-tf0"_s);
}

void IndicatorTest::savingKeepsTheProtocol()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().Parameters();
    // A caller that knows nothing of protocols (as the setup window saves its boxes) keeps the model's.
    IndicatorModel m = *IndicatorModels::find(db, u"耀华 XK3190 tf0"_s);
    m.protocol.clear();
    m.Baudrate = u"4800"_s;
    IndicatorModels::save(t.dm(), m);
    QCOMPARE(IndicatorModels::find(db, m.name)->protocol, u"yaohua-tf0"_s);
    QCOMPARE(IndicatorModels::find(db, m.name)->Baudrate, u"4800"_s);
    QCOMPARE(IndicatorModels::selected(t.dm())->name, m.name);

    m.name = u"新仪表"_s;
    IndicatorModels::save(t.dm(), m);
    QCOMPARE(IndicatorModels::find(db, m.name)->protocol, u"generic"_s);
    m.protocol = u"cas-22"_s;
    IndicatorModels::save(t.dm(), m);
    QCOMPARE(IndicatorModels::find(db, m.name)->protocol, u"cas-22"_s);
}

void IndicatorTest::olderModelsReadWithTheFrameRule()
{
    TestFolder t;
    qsizetype models = 0;
    {
        // A parameter store as the version before protocols left it.
        const QSqlDatabase db = t.dm().Parameters();
        Sql::exec(db, u"ALTER TABLE Com_parameter DROP COLUMN Protocol"_s);
        Sql::exec(db, u"UPDATE %1 SET version = 3"_s.arg(TestFolder::onServer() ? u"ParaSchemaVersion"_s
                                                                                : u"SchemaVersion"_s));
        models = IndicatorModels::names(db).size();
    }
    t.dm().close();

    DataModule dm(t.folder());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    QCOMPARE(Sql::scalar(dm.Parameters(), u"SELECT count(*) FROM Com_parameter WHERE Protocol = 'generic'"_s)
                 .toInt(),
             models);
    QCOMPARE(IndicatorModels::selected(dm)->protocol, u"generic"_s);
}
