#include "IndicatorTest.h"

#include "core/indicator/DataSearch.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(DataSearch::Field)

static char* toString(const DataSearch::Field& field)
{
    return QTest::toString(u"(%1, %2)"_s.arg(field.offset).arg(field.count));
}

namespace {

using Field = DataSearch::Field;

const QByteArray Frame = "\x02+001346219\x03";

ReceiveLog logOf(const QByteArrayList& lines)
{
    ReceiveLog log;
    log.setLines(lines);
    return log;
}

} // namespace

void IndicatorTest::dataSearchStep_data()
{
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("startChar");
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<bool>("ended");

    const QByteArrayList frames{Frame, Frame};
    QTest::newRow("first step after the start character")
        << u"1"_s << u"4"_s << frames << QByteArray("\x02") << false << Field{1, 5} << QByteArray("+0013")
        << false;
    QTest::newRow("length 7 wraps to 5 at the next offset")
        << u"1"_s << u"7"_s << frames << QByteArray("\x02") << false << Field{2, 5} << QByteArray("00134")
        << false;
    QTest::newRow("a typed longer length keeps growing")
        << u"1"_s << u"9"_s << frames << QByteArray("\x02") << false << Field{1, 10}
        << QByteArray("+001346219") << false;
    QTest::newRow("blanks around the numbers") << u" 2 "_s << u" 5"_s << frames << QByteArray("\x02") << false
                                               << Field{2, 6} << QByteArray("001346") << false;
    QTest::newRow("absent start character cuts from the text's start")
        << u"1"_s << u"4"_s << QByteArrayList{"+00100", "+00120"} << QByteArray("#") << false << Field{1, 5}
        << QByteArray("+0010") << false;
    QTest::newRow("empty start character cuts from the text's start")
        << u"3"_s << u"4"_s << QByteArrayList{"+00100"} << QByteArray() << false << Field{3, 5}
        << QByteArray("0100") << false;
    QTest::newRow("lines joined by CR LF")
        << u"6"_s << u"4"_s << QByteArrayList{"=12", "=34"} << QByteArray("=") << false << Field{6, 5}
        << QByteArray("34") << false;
    QTest::newRow("reversed text") << u"1"_s << u"4"_s << QByteArrayList{"ab=123"} << QByteArray("=") << true
                                   << Field{1, 5} << QByteArray("ba") << false;
    const QByteArrayList longer{Frame + Frame};
    QTest::newRow("the step past offset 16 ends the search")
        << u"16"_s << u"7"_s << longer << QByteArray("\x02") << false << Field{17, 5} << QByteArray("34621")
        << true;
    QTest::newRow("a typed offset above 16 ends at once")
        << u"20"_s << u"4"_s << longer << QByteArray("\x02") << false << Field{20, 5} << QByteArray("219\x03")
        << true;
}

void IndicatorTest::dataSearchStep()
{
    QFETCH(QString, offset);
    QFETCH(QString, count);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, startChar);
    QFETCH(bool, reversed);
    QFETCH(Field, field);
    QFETCH(QByteArray, shown);
    QFETCH(bool, ended);
    DataSearch search;
    search.start();
    const auto step = search.step(offset, count, logOf(lines), startChar, reversed);
    QVERIFY(step);
    QCOMPARE(step->field, field);
    QCOMPARE(step->shown, shown);
    QCOMPARE(step->ended, ended);
    QCOMPARE(search.isRunning(), !ended);
}

void IndicatorTest::dataSearchStepNeedsNumbers()
{
    DataSearch search;
    const ReceiveLog log = logOf({Frame});
    for (const auto& [offset, count] : {std::pair{u"a"_s, u"4"_s}, {u"1"_s, u""_s}, {u"1.5"_s, u"4"_s}})
        QVERIFY2(!search.step(offset, count, log, "\x02", false), qPrintable(offset + u'|' + count));
}

void IndicatorTest::dataSearchStates()
{
    DataSearch search;
    ReceiveLog log = logOf(QByteArrayList(DataSearch::LinesNeeded, Frame));
    QCOMPARE(search.tick(log).action, DataSearch::Tick::Wait); // not started
    QCOMPARE(search.start(), (Field{1, 4}));
    QCOMPARE(search.state(), DataSearch::State::Collecting);
    QCOMPARE(search.tick(log).action, DataSearch::Tick::Wait); // not yet more than 20 lines

    log.append(Frame);
    const DataSearch::TickResult analyse = search.tick(log);
    QCOMPARE(analyse.action, DataSearch::Tick::Analyse);
    QCOMPARE(analyse.startChar, QByteArray("\x02"));
    QCOMPARE(search.state(), DataSearch::State::Stepping);
    QCOMPARE(search.tick(log).action, DataSearch::Tick::Step);

    search.stop();
    QCOMPARE(search.state(), DataSearch::State::Idle);
    QCOMPARE(search.tick(log).action, DataSearch::Tick::Wait);
    search.start();
    QCOMPARE(search.tick(log).action, DataSearch::Tick::Analyse); // a new start guesses again
}

void IndicatorTest::dataSearchRunsThrough()
{
    DataSearch search;
    const ReceiveLog log = logOf({Frame});
    Field field = search.start();
    QList<Field> walked;
    while (search.isRunning()) {
        const auto step =
            search.step(QString::number(field.offset), QString::number(field.count), log, "\x02", false);
        QVERIFY(step);
        field = step->field;
        walked.append(field);
        QCOMPARE(step->ended, !search.isRunning());
        QVERIFY(walked.size() <= 49);
    }
    // (1, 5), (1, 6), (1, 7), (2, 5) … (16, 7), then (17, 5) with the end.
    QCOMPARE(walked.size(), 16 * 3 + 1);
    QCOMPARE(walked.first(), (Field{1, 5}));
    QCOMPARE(walked.at(3), (Field{2, 5}));
    QCOMPARE(walked.at(47), (Field{16, 7}));
    QCOMPARE(walked.last(), (Field{17, 5}));
    QCOMPARE(search.state(), DataSearch::State::Finished);
    search.stop();
    QCOMPARE(search.state(), DataSearch::State::Finished);
}
