// The communication setup window's test console: the terminal, test mode and the searches.

#include "GridDriver.h"
#include "IndicatorWindowsTest.h"

#include "FakeSerialLine.h"
#include "Frames.h"
#include "TestFolder.h"
#include "core/data/Gbk.h"
#include "core/indicator/ConsoleText.h"
#include "core/indicator/FrameAnalysis.h"
#include "core/indicator/IndicatorModel.h"
#include "gui/indicator/CommunicationSetupWindow.h"
#include "gui/indicator/TestConsole.h"
#include "gui/indicator/WeightGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using GridDriver::click;

namespace {

// Returns the named child widget of type T. A missing name calls qFatal and stops the whole test
// run, so a renamed widget fails loudly instead of being dereferenced as null.
template <typename T> T* child(QWidget& w, const QString& name)
{
    T* found = w.findChild<T*>(name);
    if (!found)
        qFatal("no %s", qPrintable(name));
    return found;
}

// Tries label, push button, line edit and combo box, in that order, and takes the first match.
// Anything else must be a QPlainTextEdit, or child() aborts the run. For a combo box it returns
// currentText, which is what the tests type with setEditText.
QString text(QWidget& w, const QString& name)
{
    if (auto* label = w.findChild<QLabel*>(name))
        return label->text();
    if (auto* button = w.findChild<QPushButton*>(name))
        return button->text();
    if (auto* edit = w.findChild<QLineEdit*>(name))
        return edit->text();
    if (auto* box = w.findChild<QComboBox*>(name))
        return box->currentText();
    return child<QPlainTextEdit>(w, name)->toPlainText();
}

// A QTextDocument always has at least one block, so a count of 1 means either one line or an empty
// area.
int lineCount(QWidget& w, const QString& name)
{
    return child<QPlainTextEdit>(w, name)->document()->blockCount();
}

/** The window with its console, shown; the fake line is the window's. */
struct ConsoleFixture
{
    // Declared before w because members are built in declaration order, and w's constructor reads
    // t.ctx().
    TestFolder t;
    CommunicationSetupWindow w{t.ctx()};
    // Taken after show(), as whatever FakeSerialLine::latest() reports at that point. The tests
    // push received bytes into it and read what was sent from it.
    FakeSerialLine* line = nullptr;
    TestConsole* console = nullptr;

    // The window is shown before the line and the console are looked up, so both lookups see the
    // window in its shown state.
    ConsoleFixture()
    {
        w.show();
        line = FakeSerialLine::latest();
        console = w.findChild<TestConsole*>();
    }
    // openError is static, so a test that makes ports fail would otherwise make every later test's
    // ports fail too.
    ~ConsoleFixture() { FakeSerialLine::openError.clear(); }
};

// Pads the weight to seven digits, reverses them and prefixes '='. For example, 1234 becomes
// "0001234", then "4321000", then "=4321000", an 8-byte frame. The tests only pass non-negative
// weights.
QByteArray reversedFrame(int weight)
{
    QByteArray digits = QByteArray::number(weight).rightJustified(7, '0');
    std::reverse(digits.begin(), digits.end());
    return '=' + digits;
}

} // namespace

// A single table covers four functions, and the "function" column picks which one a row runs. For
// "gbk" the expected column holds UTF-8; for "show" it holds Latin-1 hex text.
void IndicatorWindowsTest::consoleTextFunctions_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("start: STX of the frames")
        << u"guess"_s << stxFrame(1346).repeated(3) << QByteArray("\x02");
    // The string has two '0' bytes, yet nothing is expected. So, as these rows show, digits are
    // not start candidates.
    QTest::newRow("start: none occurs twice") << u"guess"_s << QByteArray("+0012 ab,3.") << QByteArray();
    // '=' and ';' both occur twice; '=' occurs first and is the one expected.
    QTest::newRow("start: equal counts, earliest first")
        << u"guess"_s << QByteArray("1=2;3;4=") << QByteArray("=");
    // '\r' and '\n' each occur twice, and '\r' comes first. Line breaks are candidates like any
    // other separator.
    QTest::newRow("start: the line breaks count")
        << u"guess"_s << QByteArray("12\r\n34\r\n=5") << QByteArray("\r");
    QTest::newRow("start: bytes above 0x7F")
        << u"guess"_s << QByteArray("\xb4\xf3 \xb4 9") << QByteArray("\xb4");
    QTest::newRow("hex: the note's example")
        << u"hex"_s << QByteArray("12 34 56 77 10") << QByteArray("\x12\x34\x56\x77\x10");
    QTest::newRow("hex: single digits") << u"hex"_s << QByteArray("1 2") << QByteArray("\x01\x02");
    // Digits are taken in pairs, and a lone digit left at the end is a byte of its own: "123"
    // gives 0x12, then 0x03.
    QTest::newRow("hex: odd digits") << u"hex"_s << QByteArray("123") << QByteArray("\x12\x03");
    // Non-hex characters are skipped. "aB" gives 0xAB, and the lone '0' after the skipped 'g'
    // gives 0x00. The expected value needs an explicit length because it contains a NUL.
    QTest::newRow("hex: junk skipped") << u"hex"_s << QByteArray("zz,aB;g0") << QByteArray("\xab\x00", 2);
    QTest::newRow("hex: nothing") << u"hex"_s << QByteArray("xyz") << QByteArray();
    // Each byte is shown as two upper-case hex digits followed by a space, trailing space
    // included.
    QTest::newRow("show hex") << u"show"_s << QByteArray("\x02+0") << QByteArray("02 2B 30 ");
    QTest::newRow("show hex: nothing") << u"show"_s << QByteArray() << QByteArray();
    QTest::newRow("gbk: Chinese among ASCII") << u"gbk"_s << toGbk(u"毛重 12t"_s) << u"毛重 12t"_s.toUtf8();
    QTest::newRow("gbk: control characters stay visible")
        << u"gbk"_s << QByteArray("\x02") + toGbk(u"重"_s) + "\r" << u"␂重␍"_s.toUtf8();
    // A GBK lead byte with no trail byte is shown as its Latin-1 character, not dropped. The next
    // row shows the same when a control byte follows the lead byte.
    QTest::newRow("gbk: a lead byte without its trail byte")
        << u"gbk"_s << QByteArray("12\xb4") << QString::fromLatin1("12\xb4").toUtf8();
    QTest::newRow("gbk: a lead byte before a control character")
        << u"gbk"_s << QByteArray("\xb4\x02") << (QString::fromLatin1("\xb4") + u"␂"_s).toUtf8();
}

// Any function name other than guess, hex or gbk falls through to BytesToHexText, which is how the
// "show" rows are run.
void IndicatorWindowsTest::consoleTextFunctions()
{
    QFETCH(QString, function);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    if (function == u"guess"_s)
        QCOMPARE(GuessStartChar(input), expected);
    else if (function == u"hex"_s)
        QCOMPARE(HexTextToBytes(input), expected);
    else if (function == u"gbk"_s)
        QCOMPARE(visibleGbkText(input), QString::fromUtf8(expected));
    else
        QCOMPARE(BytesToHexText(input), QString::fromLatin1(expected));
}

void IndicatorWindowsTest::controlCharactersShownAndBack()
{
    // The explicit length 8 keeps the trailing NUL, which the string literal alone would end at.
    // Each control byte maps to its Unicode control picture.
    QCOMPARE(visibleText(QByteArray("\x02+1\x03\r\n\x7f\0", 8)), u"␂+1␃␍␊␡␀"_s);
    QCOMPARE(rawControls(visibleControls(u"\x02=\x1f"_s)), u"\x02=\x1f"_s);
    // The start-character box names them, and reads names and symbols back.
    QCOMPARE(namedControls(u"\x02=\x03\x7f"_s), u"⟨STX⟩=⟨ETX⟩⟨DEL⟩"_s);
    QCOMPARE(namedControls(u"␂"_s), u"⟨STX⟩"_s);
    QCOMPARE(unnamedControls(u"⟨STX⟩=⟨ETX⟩⟨DEL⟩"_s), u"\x02=\x03\x7f"_s);
    // Only upper-case names in angle brackets are read back: the lower-case "⟨stx⟩" stays as text,
    // while the symbol ␂ still becomes 0x02.
    QCOMPARE(unnamedControls(u"␂⟨stx⟩"_s), u"\x02⟨stx⟩"_s);
}

// Counts of 5, 4, 3 and 2 give 5 × 4 × 3 × 2 = 120 combinations. The first index turns fastest,
// like an odometer, so index 5 is the first carry into the second place, index 20 (5 × 4) the
// first into the third, and index 60 (5 × 4 × 3) the first into the fourth. The loop ends when
// nextLineCombination returns an empty optional after {4, 3, 2, 1}.
void IndicatorWindowsTest::lineOdometer()
{
    const std::array<int, 4> counts{5, 4, 3, 2};
    QList<std::array<int, 4>> order{{0, 0, 0, 0}};
    while (const auto next = nextLineCombination(order.last(), counts))
        order.append(*next);
    QCOMPARE(order.size(), 120);
    QCOMPARE(order[1], (std::array<int, 4>{1, 0, 0, 0}));
    QCOMPARE(order[5], (std::array<int, 4>{0, 1, 0, 0}));
    QCOMPARE(order[20], (std::array<int, 4>{0, 0, 1, 0}));
    QCOMPARE(order[60], (std::array<int, 4>{0, 0, 0, 1}));
    QCOMPARE(order.last(), (std::array<int, 4>{4, 3, 2, 1}));
    // A text that is no item stands before the first item.
    QCOMPARE(*nextLineCombination({-1, 2, 1, 0}, counts), (std::array<int, 4>{0, 2, 1, 0}));
}

void IndicatorWindowsTest::frameAnalysis_data()
{
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<bool>("direction");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("weight");
    // The weight is the last the frame rule reads; a reversed window reads the frame before the last.
    const auto repeated = [](const QByteArray& frame) { return QList<QByteArray>(12, frame); };
    QTest::newRow("checked frame") << repeated(stxFrame(32500)) << QByteArray("\x02") << true << 2 << 6
                                   << 32500.0;
    QTest::newRow("checked frame, below zero")
        << repeated(stxFrame(-240)) << QByteArray("\x02") << true << 2 << 6 << -240.0;
    // After the start '=' come seven reversed digits, so the weight begins at offset 1 and is 7
    // bytes long, read in reverse direction.
    QTest::newRow("reversed digits") << repeated(reversedFrame(1234)) << QByteArray("=") << false << 1 << 7
                                     << 1234.0;
    // Weights 32000 to 32460 in steps of 20 make 24 frames. The expected 32440 is the one before
    // the last, 32460.
    QList<QByteArray> moving;
    for (int kg = 32000; kg <= 32460; kg += 20)
        moving.append(reversedFrame(kg));
    QTest::newRow("reversed digits of a moving load")
        << moving << QByteArray("=") << false << 1 << 7 << 32440.0;
    // Counting from the '\r' start, '\n' is at 1, "ST,GS,+" fills 2 to 8, and the weight field "
    // 1250" fills 9 to 14: offset 9, count 6.
    QTest::newRow("plain text frame")
        << repeated("ST,GS,+  1250kg\r\n") << QByteArray("\r") << true << 9 << 6 << 1250.0;
}

void IndicatorWindowsTest::frameAnalysis()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QByteArray, start);
    QFETCH(bool, direction);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(double, weight);
    // Chunks that start in the middle of a frame and end anywhere.
    const QByteArray stream = frames.join().mid(3);
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size(); at += 13)
        chunks.append(stream.mid(at, 13));
    const auto proposal = FrameAnalysis::propose(chunks);
    QVERIFY(proposal);
    QCOMPARE(proposal->startChar, start);
    QCOMPARE(proposal->direction, direction);
    QCOMPARE(proposal->weightOffset, offset);
    QCOMPARE(proposal->weightCount, count);
    QCOMPARE(proposal->weight, weight);

    const ReceptionScore score = FrameAnalysis::score(chunks);
    QVERIFY(score.framed);
    // Every frame in these rows is well formed, so the whole stream must score as clean.
    QCOMPARE(score.clean, 1.0);
}

void IndicatorWindowsTest::frameAnalysisRefusesNoise()
{
    QByteArray noise;
    // A fixed seed and a linear congruential step make the same 600 noise bytes on every run. Each
    // byte is the top 8 bits of the 32-bit state, which wraps on overflow as unsigned arithmetic
    // does.
    quint32 x = 12345;
    for (int i = 0; i < 600; ++i) {
        x = x * 1103515245 + 12345;
        noise.append(char(x >> 24));
    }
    QVERIFY(!FrameAnalysis::propose({noise}));
    QVERIFY(FrameAnalysis::score({noise}).clean < 0.6);
    // With no chunks at all, the score must not be decisive either way.
    QVERIFY(!FrameAnalysis::score({}).decisive());
}

void IndicatorWindowsTest::consoleAutoClean_data()
{
    QTest::addColumn<bool>("autoClean");
    QTest::newRow("checked: the note goes with the first chunk") << true;
    QTest::newRow("unchecked: lines follow the note") << false;
}

void IndicatorWindowsTest::consoleAutoClean()
{
    QFETCH(bool, autoClean);
    ConsoleFixture f;
    // Before any data, Memo1 holds 29 lines of usage note, and Memo3 holds the note's example on
    // one line.
    QCOMPARE(lineCount(f.w, u"Memo1"_s), 29);
    QVERIFY(text(f.w, u"Memo3"_s).startsWith(u"有效显示字符例如␂+001346219␃，"_s));
    QVERIFY(!text(f.w, u"Memo3"_s).contains(u'\n'));
    child<QCheckBox>(f.w, u"cbAutoClean"_s)->setChecked(autoClean);
    f.line->push("\x02+0013460");
    // With auto clean, the first chunk replaces the note and leaves 1 line. Without it, the
    // chunk's line follows the note's 29, making 30.
    QCOMPARE(lineCount(f.w, u"Memo1"_s), autoClean ? 1 : 30);
    QVERIFY(text(f.w, u"Memo1"_s).endsWith(u"␂+0013460"_s));
    QCOMPARE(text(f.w, u"Memo3"_s), u"␂+0013460"_s);
    if (!autoClean)
        return;
    // Over 25 lines the area starts afresh.
    for (int i = 0; i < 25; ++i)
        f.line->push("ab");
    // The first chunk plus 25 more makes 26 lines, still kept. The next push finds more than 25
    // and clears the area before adding its own line.
    QCOMPARE(lineCount(f.w, u"Memo1"_s), 26);
    f.line->push("cd");
    QCOMPARE(lineCount(f.w, u"Memo1"_s), 1);
}

void IndicatorWindowsTest::consoleDisplayAndTestMode()
{
    ConsoleFixture f;
    child<QCheckBox>(f.w, u"cbRecHex"_s)->setChecked(true);
    f.line->push("\x02+0");
    QCOMPARE(text(f.w, u"Memo1"_s), u"02 2B 30 "_s);
    child<QCheckBox>(f.w, u"cbRecHex"_s)->setChecked(false);
    // The length 3 is needed so the NUL between '1' and '2' stays in the chunk.
    f.line->push(QByteArray("1\0002", 3));
    QCOMPARE(text(f.w, u"Memo3"_s), u"1␀2"_s);
    // Rx counts every received byte: 3 from the hex push plus 3 from this one.
    QCOMPARE(text(f.w, u"RzStatusPane2"_s), u"Rx:6"_s);

    // Test mode: the window of three chunks through the frame rule of the boxes.
    click(f.w, u"BitBtn1"_s);
    QCOMPARE(text(f.w, u"BitBtn1"_s), u"结束"_s);
    QVERIFY(f.line->isOpen());
    const QByteArray frame = stxFrame(-1346);
    f.line->push(frame.left(5));
    // The frame is split after 5 bytes, and the junk is appended after it, so the test rule must
    // join the pieces and ignore what follows.
    f.line->push(frame.mid(5) + QByteArray("\0junk", 5));
    QCOMPARE(text(f.w, u"Memo3"_s), u"␂-001346"_s + QString::fromLatin1(frame.mid(8).chopped(1)) + u"␃"_s);
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"-1346"_s);
    // Rx is still 6: bytes read in test mode are not added to the receive counter.
    QCOMPARE(text(f.w, u"RzStatusPane2"_s), u"Rx:6"_s);
    // Silence: the display says there is no reading, the next frame brings it back.
    QTRY_COMPARE_WITH_TIMEOUT(text(f.w, u"RzLEDDisplay1"_s), TestConsole::NoReadingText, 4000);
    f.line->push(stxFrame(20));
    f.line->push(stxFrame(20));
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"20"_s);
    click(f.w, u"BitBtn1"_s);
    QCOMPARE(text(f.w, u"BitBtn1"_s), u"测试结果"_s);
    QVERIFY(!f.line->isOpen());
}

void IndicatorWindowsTest::consoleTestsWithTheProtocol()
{
    ConsoleFixture f;
    auto* protocols = child<QComboBox>(f.w, u"ProtocolBox"_s);
    protocols->setCurrentIndex(protocols->findData(u"and-st-gs"_s));
    // setCurrentIndex does not emit activated, which Qt only emits for user choices, so the signal
    // is sent by hand for the window to take up the protocol.
    Q_EMIT protocols->activated(protocols->currentIndex());
    click(f.w, u"BitBtn1"_s);
    auto* graph = child<WeightGraph>(f.w, u"WeightGraph"_s);

    // A frame cut anywhere reads once whole; the frame view marks what was read.
    f.line->push("ST,NT,+00");
    // Half a frame gives no reading, and the display stays empty until the rest arrives.
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), QString());
    f.line->push("12.34kg\r\n");
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"12.34"_s);
    const QString view = text(f.w, u"FrameView"_s);
    QVERIFY2(view.contains(u">+0012.34</span>"_s) && view.contains(u">ST,NT</span>"_s), qPrintable(view));
    QVERIFY(view.contains(u"净重 静态"_s));
    QCOMPARE(graph->samples().size(), 1);
    QCOMPARE(graph->samples().first().weight, 12.34);

    f.line->push("OL,GS,        kg\r\n");
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"超载"_s);
    // An overload frame changes the display but adds no sample to the graph.
    QCOMPARE(graph->samples().size(), 1);

    // Bytes that never read: after two seconds the display says so, not that nothing arrives.
    f.line->push("garbage");
    // The console's times come from the fake clock. 1500 ms of garbage is not yet enough, and the
    // further 600 ms makes 2100 ms, past the two-second limit.
    f.t.clock.current = f.t.clock.current.addMSecs(1500);
    f.line->push("garbage");
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"超载"_s);
    f.t.clock.current = f.t.clock.current.addMSecs(600);
    f.line->push("garbage");
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), TestConsole::UnreadableText);
    f.line->push("ST,GS,-0000.50kg\r\n");
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"-0.50"_s);

    // A minute later the first reading has left the graph.
    f.t.clock.current = f.t.clock.current.addSecs(61);
    f.line->push("US,GS,+0013.00kg\r\n");
    QCOMPARE(graph->samples().size(), 1);
    QVERIFY(text(f.w, u"FrameView"_s).contains(u"毛重 动态"_s));
    click(f.w, u"BitBtn1"_s);

    // A polled indicator is asked for its reading as the station asks.
    protocols->setCurrentIndex(protocols->findData(u"nci-ecr"_s));
    click(f.w, u"BitBtn1"_s);
    // A polled protocol writes its request as soon as the test starts, before any bytes arrive.
    QCOMPARE(f.line->sent.value(0), QByteArray("W\r"));
    f.line->push("\n0012.5KG\r\nS000\r\x03");
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"12.5"_s);
    click(f.w, u"BitBtn1"_s);
}

void IndicatorWindowsTest::consoleCountsAndSends()
{
    ConsoleFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"send.txt"_s);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("AB\nCD\r\n");
    }
    child<QLineEdit>(f.w, u"edSendFile"_s)->setText(file);
    // "发送文件" with the port closed sends nothing.
    click(f.w, u"BitBtn8"_s);
    QVERIFY(f.line->sent.isEmpty());
    QCOMPARE(text(f.w, u"RzStatusPane3"_s), u"Tx:0"_s);

    // "发送以上字符" opens the port first.
    click(f.w, u"BitBtn5"_s);
    auto* memo2 = child<QPlainTextEdit>(f.w, u"Memo2"_s);
    // In hex mode the newline separates like any other non-hex character, and the lone 5 becomes
    // 0x05.
    memo2->setPlainText(u"12 34\n5"_s);
    child<QCheckBox>(f.w, u"cbsendHex"_s)->setChecked(true);
    click(f.w, u"BitBtn9"_s);
    QCOMPARE(text(f.w, u"btnSwitch"_s), u"关闭串口"_s);
    QCOMPARE(f.line->sent, (QList<QByteArray>{QByteArray("\x12\x34\x05")}));
    QCOMPARE(text(f.w, u"RzStatusPane1"_s),
             u" STATUS: %1 Opened 9600 None 8 1"_s.arg(text(f.w, u"ComboBox1"_s)));
    click(f.w, u"BitBtn8"_s);
    QCOMPARE(f.line->sent.mid(1), (QList<QByteArray>{"AB\r\n", "CD\r\n"}));
    // Tx counts 3 hex bytes plus 4 + 4 bytes from the file: 11.
    QCOMPARE(text(f.w, u"RzStatusPane3"_s), u"Tx:11"_s);

    // A text longer than one send goes in pieces and counts in full.
    child<QCheckBox>(f.w, u"cbsendHex"_s)->setChecked(false);
    memo2->setPlainText(QString(70000, u'x'));
    f.line->sent.clear();
    click(f.w, u"BitBtn9"_s);
    QCOMPARE(f.line->sent.size(), 2);
    // The 70000 bytes go out as one 65535-byte piece and then the other 4465. Tx adds all 70000 to
    // the earlier 11, making 70011.
    QCOMPARE(f.line->sent[0].size(), 65535);
    QCOMPARE(text(f.w, u"RzStatusPane3"_s), u"Tx:70011"_s);

    // Alt+A in the send area resets the counters; later counts start from zero.
    f.line->push("abc");
    QTest::keyClick(memo2, Qt::Key_A, Qt::AltModifier);
    QCOMPARE(text(f.w, u"RzStatusPane2"_s), u"Rx:0"_s);
    QCOMPARE(text(f.w, u"RzStatusPane3"_s), u"Tx:0"_s);
    // The reset clears only the counters; the send area keeps its text.
    QVERIFY(memo2->toPlainText().size() == 70000);
    f.line->push("de");
    QCOMPARE(text(f.w, u"RzStatusPane2"_s), u"Rx:2"_s);
    click(f.w, u"btnSend"_s);
    QCOMPARE(text(f.w, u"RzStatusPane2"_s), u"Rx:0"_s);

    // Closing: the boxes come back, and with the port closed a send is refused and not counted.
    click(f.w, u"btnSwitch"_s);
    QVERIFY(!f.line->isOpen());
    QVERIFY(child<QComboBox>(f.w, u"ComboBox2"_s)->isEnabled());
    QCOMPARE(text(f.w, u"RzStatusPane1"_s), u" STATUS: COM Port Closed"_s);
    click(f.w, u"BitBtn8"_s);
    QCOMPARE(text(f.w, u"RzStatusPane3"_s), u"Tx:0"_s);
}

void IndicatorWindowsTest::consolePortErrors()
{
    ConsoleFixture f;
    // The station holds the port: every try fails with the line's text, the window stays as it was.
    FakeSerialLine::openError = SerialLine::CannotOpenText;
    click(f.w, u"btnSwitch"_s);
    click(f.w, u"btnSwitch"_s);
    QCOMPARE(f.t.prompter.textsOf(u"error"_s), QStringList(2, SerialLine::CannotOpenText));
    QCOMPARE(text(f.w, u"btnSwitch"_s), u"打开串口"_s);
    QCOMPARE(text(f.w, u"RzStatusPane1"_s), u"STATUS：COM  PORT  CLOSE"_s);
    // Test mode still switches its caption when the port fails; the failure is one more error
    // prompt, the third.
    click(f.w, u"BitBtn1"_s);
    QCOMPARE(text(f.w, u"BitBtn1"_s), u"结束"_s);
    QCOMPARE(f.t.prompter.textsOf(u"error"_s).size(), 3);
    click(f.w, u"BitBtn1"_s);
    // A parameter search tick shows the failure and the next goes on.
    click(f.w, u"BitBtn2"_s);
    f.console->Timer2Timer();
    f.console->Timer2Timer();
    QCOMPARE(f.t.prompter.textsOf(u"error"_s).size(), 5);
    // Each parameter-search tick reports its failure and still advances. The first tick tries 9600
    // and the second 4800.
    QCOMPARE(text(f.w, u"ComboBox2"_s), u"4800"_s);
    click(f.w, u"BitBtn2"_s);
    // A data search whose port fails does not start: nothing walks the frame boxes behind the caption.
    const QStringList frameBoxes{text(f.w, u"Edit3"_s), text(f.w, u"Edit5"_s), text(f.w, u"Edit6"_s)};
    click(f.w, u"BitBtn3"_s);
    QCOMPARE(f.t.prompter.textsOf(u"error"_s).size(), 6);
    QCOMPARE(text(f.w, u"BitBtn3"_s), u"2.自动寻找数据"_s);
    QVERIFY(!f.console->dataSearch().isRunning());
    f.console->Timer3Timer(); // the usage note alone holds more than 20 lines
    QCOMPARE((QStringList{text(f.w, u"Edit3"_s), text(f.w, u"Edit5"_s), text(f.w, u"Edit6"_s)}), frameBoxes);
    FakeSerialLine::openError.clear();

    // A baud rate or read interval that is no number: the conversion error, the window usable.
    child<QComboBox>(f.w, u"ComboBox2"_s)->setEditText(u"96OO"_s);
    click(f.w, u"btnSwitch"_s);
    QVERIFY(f.t.prompter.lastText().contains(u"96OO"_s));
    QCOMPARE(text(f.w, u"btnSwitch"_s), u"打开串口"_s);
    child<QComboBox>(f.w, u"ComboBox2"_s)->setEditText(u"9600"_s);
    child<QLineEdit>(f.w, u"Edit2"_s)->setText(u"x"_s);
    click(f.w, u"btnSwitch"_s);
    // A read interval that is not a number gives a prompt quoting it in Chinese quotation marks.
    QVERIFY(f.t.prompter.lastText().contains(u"“x”"_s));
    child<QLineEdit>(f.w, u"Edit2"_s)->setText(u"18"_s);
    click(f.w, u"btnSwitch"_s);
    QVERIFY(f.line->isOpen());
    // The number in Edit2 reaches the line as its read interval timeout.
    QCOMPARE(f.line->settings.readIntervalTimeout, 18);
}

void IndicatorWindowsTest::consoleParamSearch()
{
    ConsoleFixture f;
    const auto settings = [&] {
        return u"%1 %2 %3 %4"_s.arg(text(f.w, u"ComboBox2"_s), text(f.w, u"ComboBox3"_s),
                                    text(f.w, u"ComboBox4"_s), text(f.w, u"ComboBox5"_s));
    };
    // The typed 19200 is ignored: the first tick below still tries 9600, the first baud rate of
    // the search.
    child<QComboBox>(f.w, u"ComboBox2"_s)->setEditText(u"19200"_s);
    click(f.w, u"BitBtn2"_s);
    QCOMPARE(text(f.w, u"BitBtn2"_s), u"1.搜索停止"_s);
    f.console->Timer2Timer();
    QCOMPARE(settings(), u"9600 None 8 1"_s);
    QVERIFY(f.line->isOpen());
    QCOMPARE(f.line->settings.baudRate, 9600);
    for (int i = 0; i < 6; ++i)
        f.console->Timer2Timer();
    // Baud rate turns fastest, as in lineOdometer. Six more ticks reach index 6, which is {1, 1,
    // 0, 0}: the second rate (4800) with the second parity (Odd).
    QCOMPARE(settings(), u"4800 Odd 8 1"_s);
    QCOMPARE(f.line->settings.parity, LineSettings::Parity::Odd);

    // Stopped and started again: OK continues where it stood, Cancel starts from the first.
    click(f.w, u"BitBtn2"_s);
    QVERIFY(!f.line->isOpen());
    QCOMPARE(text(f.w, u"BitBtn2"_s), u"1.自动寻找参数"_s);
    // With no answer queued, the prompter's answer counts as OK, and the search continues. The
    // next tick gives index 7: 2400 Odd.
    click(f.w, u"BitBtn2"_s);
    QCOMPARE(f.t.prompter.calls.last().title, u"是否继续"_s);
    QCOMPARE(f.t.prompter.lastText(), u"如果您要继续搜索请点确定，重新搜索请点取消！"_s);
    f.console->Timer2Timer();
    QCOMPARE(settings(), u"2400 Odd 8 1"_s);
    click(f.w, u"BitBtn2"_s);
    // A false answer is Cancel, so the search starts again from the first combination.
    f.t.prompter.answers.enqueue(false);
    click(f.w, u"BitBtn2"_s);
    f.console->Timer2Timer();
    QCOMPARE(settings(), u"9600 None 8 1"_s);

    // The 120th combination, then the end.
    for (int i = 0; i < 119; ++i)
        f.console->Timer2Timer();
    QCOMPARE(settings(), u"600 Mark 6 2"_s);
    QVERIFY(f.t.prompter.textsOf(u"information"_s).isEmpty());
    // One tick past the last combination ends the search, closes the port and shows the end
    // message.
    f.console->Timer2Timer();
    QCOMPARE(f.t.prompter.lastText(), u"自动搜索参数结束，如果确实没有可见字符出现，请检查串口接线问题"_s);
    QCOMPARE(text(f.w, u"BitBtn2"_s), u"1.自动寻找参数"_s);
    QVERIFY(!f.line->isOpen());
    QCOMPARE(settings(), u"9600 None 8 2"_s);
    // Run through: the next start asks nothing.
    const auto asked = f.t.prompter.calls.size();
    // A search that ran to its end has nothing to continue, so starting again asks no question.
    click(f.w, u"BitBtn2"_s);
    QCOMPARE(f.t.prompter.calls.size(), asked);
    click(f.w, u"BitBtn2"_s);
}

void IndicatorWindowsTest::consoleDataSearch()
{
    ConsoleFixture f;
    // With the start box empty, the data search guesses the start character from what has been
    // received.
    child<QLineEdit>(f.w, u"Edit3"_s)->clear();
    click(f.w, u"BitBtn3"_s);
    QCOMPARE(text(f.w, u"BitBtn3"_s), u"2.搜索停止"_s);
    QVERIFY(f.line->isOpen());
    QCOMPARE(text(f.w, u"Edit5"_s), u"1"_s);
    QCOMPARE(text(f.w, u"Edit6"_s), u"4"_s);
    const QByteArray frame = stxFrame(1346);
    for (int i = 0; i < 20; ++i)
        f.line->push(frame);
    f.console->Timer3Timer();
    QVERIFY(f.line->isOpen());
    QCOMPARE(text(f.w, u"Edit6"_s), u"4"_s);
    f.line->push(frame);
    // After the 21st frame, this tick closes the port and fills in the guessed start character by
    // name.
    f.console->Timer3Timer();
    QVERIFY(!f.line->isOpen());
    QCOMPARE(text(f.w, u"Edit3"_s), u"⟨STX⟩"_s);
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"+0013"_s);
    f.console->Timer3Timer();
    f.console->Timer3Timer();
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"+001346"_s);
    // "测试" by hand at length 7 moves on to the next offset with length 5.
    click(f.w, u"RzBitBtn1"_s);
    QCOMPARE(text(f.w, u"Edit5"_s), u"2"_s);
    QCOMPARE(text(f.w, u"Edit6"_s), u"5"_s);
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"00134"_s);
    // (2, 5) to (16, 7) and finally (17, 5) with the end message.
    for (int i = 0; i < 44; ++i)
        f.console->Timer3Timer();
    QCOMPARE(text(f.w, u"Edit5"_s), u"16"_s);
    QCOMPARE(text(f.w, u"Edit6"_s), u"7"_s);
    QVERIFY(f.t.prompter.textsOf(u"information"_s).isEmpty());
    f.console->Timer3Timer();
    QCOMPARE(text(f.w, u"Edit5"_s), u"17"_s);
    QCOMPARE(text(f.w, u"Edit6"_s), u"5"_s);
    QCOMPARE(f.t.prompter.textsOf(u"information"_s), QStringList{u"搜索结束！"_s});
    QCOMPARE(text(f.w, u"BitBtn3"_s), u"2.自动寻找数据"_s);
    QCOMPARE(f.console->dataSearch().state(), DataSearch::State::Finished);
}

void IndicatorWindowsTest::consoleDataSearchWithoutStartChar()
{
    // Line breaks are candidates too, so only a short text lacks one; "测试" then cuts from its start.
    ConsoleFixture f;
    QTest::mouseDClick(child<QPlainTextEdit>(f.w, u"Memo1"_s)->viewport(), Qt::LeftButton);
    QCOMPARE(text(f.w, u"Memo1"_s), QString());
    f.line->push("+00100");
    f.line->push("+00120");
    // "\r" and "\n" each occur only once in this text, so the guess is empty and the start box
    // stays empty.
    child<QLineEdit>(f.w, u"Edit3"_s)->setText(visibleText(GuessStartChar("+00100\r\n+00120")));
    QCOMPARE(text(f.w, u"Edit3"_s), QString());
    child<QLineEdit>(f.w, u"Edit5"_s)->setText(u"1"_s);
    child<QLineEdit>(f.w, u"Edit6"_s)->setText(u"4"_s);
    click(f.w, u"RzBitBtn1"_s);
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"+0010"_s);
    // Offsets that are no numbers make the step do nothing.
    child<QLineEdit>(f.w, u"Edit5"_s)->setText(u"a"_s);
    click(f.w, u"RzBitBtn1"_s);
    // The bad offset leaves the length at the 5 the previous step set, and the display keeps its
    // last reading.
    QCOMPARE(text(f.w, u"Edit6"_s), u"5"_s);
    QCOMPARE(text(f.w, u"RzLEDDisplay1"_s), u"+0010"_s);
}

void IndicatorWindowsTest::consoleSavesText()
{
    ConsoleFixture f;
    // The saved file's name is built from this fake clock time, as the path below checks.
    f.t.clock.current = QDateTime(QDate(2013, 5, 7), QTime(14, 25, 36));
    f.line->push("\x02+001346");
    click(f.w, u"BitBtn6"_s);
    const QString path = f.t.path(u"Da130507143625.txt"_s);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved text ends with an added "\r\n" after the received bytes.
    QCOMPARE(saved.readAll(), QByteArray("\x02+001346\r\n"));
    QCOMPARE(f.t.prompter.calls.last().kind, u"warning"_s);
    QCOMPARE(f.t.prompter.calls.last().title, u"提示保存路径"_s);
    QCOMPARE(f.t.prompter.lastText(), u"已将文本保存在"_s + QDir::toNativeSeparators(path) + u"中"_s);
}

void IndicatorWindowsTest::consoleSendPanelAndAreas()
{
    ConsoleFixture f;
    f.w.resize(800, 800);
    const int height = f.w.height();
    click(f.w, u"BitBtn5"_s);
    // Showing the send panel makes the window 97 pixels taller; hiding it restores the height.
    QCOMPARE(f.w.height(), height + 97);
    QCOMPARE(text(f.w, u"BitBtn5"_s), u"隐藏发送面板"_s);
    QVERIFY(child<QWidget>(f.w, u"Memo2"_s)->isVisible());
    QCOMPARE(text(f.w, u"Memo2"_s), u"发送数据区域\n请在打开串口的情况下发送数据。"_s);
    click(f.w, u"BitBtn5"_s);
    QCOMPARE(f.w.height(), height);
    QCOMPARE(text(f.w, u"BitBtn5"_s), u"显示发送面板"_s);

    // Auto send repeats at the spin box's interval; the interval is fixed while it runs.
    auto* autoSend = child<QCheckBox>(f.w, u"cbAutoSend"_s);
    QTest::mouseClick(autoSend, Qt::LeftButton);
    QVERIFY(f.w.findChild<QTimer*>(u"Timer1"_s)->isActive());
    QVERIFY(!child<QWidget>(f.w, u"SpinEdit1"_s)->isEnabled());
    // Calling the timer slot directly sends once, without waiting for the interval.
    f.console->Timer1Timer();
    QCOMPARE(f.line->sent.size(), 1);
    QTest::mouseClick(autoSend, Qt::LeftButton);
    QVERIFY(child<QWidget>(f.w, u"SpinEdit1"_s)->isEnabled());

    // Double clicks clear an area.
    QTest::mouseDClick(child<QPlainTextEdit>(f.w, u"Memo3"_s)->viewport(), Qt::LeftButton);
    QCOMPARE(text(f.w, u"Memo3"_s), QString());
}

void IndicatorWindowsTest::consoleFindRestoresTheBoxes()
{
    ConsoleFixture f;
    const auto typed = [&] {
        return QStringList{text(f.w, u"ComboBox2"_s), text(f.w, u"ComboBox3"_s), text(f.w, u"ComboBox4"_s),
                           text(f.w, u"ComboBox5"_s), text(f.w, u"Edit2"_s)};
    };
    child<QComboBox>(f.w, u"ComboBox2"_s)->setEditText(u"19200"_s);
    child<QComboBox>(f.w, u"ComboBox3"_s)->setEditText(u"Even"_s);
    child<QComboBox>(f.w, u"ComboBox4"_s)->setEditText(u"7"_s);
    const QStringList before = typed();

    // The search starts at the typed rate and shows each setting; stopped, the boxes are the user's again.
    click(f.w, u"btnFind"_s);
    // Unlike the parameter search, this search starts at the typed rate. It then shows each
    // setting it tries in the boxes, so ComboBox3 shows None instead of the typed Even.
    QCOMPARE(f.line->settings.baudRate, 19200);
    QCOMPARE(text(f.w, u"ComboBox3"_s), u"None"_s);
    click(f.w, u"btnFind"_s);
    QCOMPARE(typed(), before);
    // Stopping the search by hand gives no prompt at all.
    QVERIFY(f.t.prompter.calls.isEmpty());

    // A port that does not open ends it at once, with the boxes as typed.
    FakeSerialLine::openError = SerialLine::CannotOpenText;
    click(f.w, u"btnFind"_s);
    QCOMPARE(f.t.prompter.lastText(), SerialLine::CannotOpenText);
    QCOMPARE(typed(), before);
    QCOMPARE(text(f.w, u"btnFind"_s), u"自动识别仪表"_s);
}

void IndicatorWindowsTest::consoleFindsTheSimulatedIndicator()
{
#ifndef INDICATOR_SIM
    // INDICATOR_SIM names the simulator program; without it this test is skipped.
    QSKIP("the indicator simulator needs pseudo-terminals");
#else
    QProcess sim;
    sim.start(QStringLiteral(INDICATOR_SIM),
              {u"--format"_s, u"reversed"_s, u"--rate"_s, u"2400"_s, u"--parity"_s, u"odd"_s, u"--bits"_s,
               u"7"_s, u"--stop"_s, u"2"_s});
    QVERIFY(sim.waitForStarted(5000));
    QVERIFY(sim.waitForReadyRead(5000));
    // The simulator prints the device path of its terminal as its first line, and the weight
    // command sets the reading it sends.
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    sim.write("weight 41380\n");

    TestFolder t;
    // A real serial line replaces the fake one, so the window talks to the simulator's terminal.
    t.ctx().makeSerialLine = makeSystemSerialLine;
    CommunicationSetupWindow w(t.ctx());
    w.show();
    child<QComboBox>(w, u"ComboBox1"_s)->setEditText(device);
    click(w, u"btnFind"_s);
    QCOMPARE(text(w, u"btnFind"_s), u"停止识别"_s);
    // The search can take up to 90 seconds of real time. It ends with an information prompt that
    // quotes the current reading.
    QTRY_VERIFY_WITH_TIMEOUT(!t.prompter.calls.isEmpty(), 90000);
    QCOMPARE(t.prompter.calls.last().kind, u"information"_s);
    QVERIFY2(t.prompter.lastText().contains(u"当前读数 41380"_s), qPrintable(t.prompter.lastText()));
    QCOMPARE(text(w, u"btnFind"_s), u"自动识别仪表"_s);
    QCOMPARE(text(w, u"ComboBox2"_s), u"2400"_s);
    QCOMPARE(text(w, u"ComboBox3"_s), u"Odd"_s);
    // ComboBox7 shows the found direction: false, for reversed digits.
    QCOMPARE(text(w, u"ComboBox7"_s), u"False"_s);
    QCOMPARE(text(w, u"Edit3"_s), u"="_s);
    QCOMPARE(text(w, u"Edit5"_s), u"1"_s);
    QCOMPARE(text(w, u"Edit6"_s), u"7"_s);

    // "测试结果" reads the weight with what was found, and "3.保存参数" keeps it for the station.
    click(w, u"BitBtn1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(text(w, u"RzLEDDisplay1"_s), u"41380"_s, 5000);
    click(w, u"BitBtn1"_s);
    click(w, u"BitBtn4"_s);
    // The saved parameters are read back from the database through the selected indicator model,
    // so the test checks what the station will use.
    const auto saved = IndicatorModels::selected(t.dm().Parameters());
    QVERIFY(saved);
    QCOMPARE(saved->Baudrate, u"2400"_s);
    QCOMPARE(saved->StarChar, u"="_s);
    QCOMPARE(saved->Direction, false);
    sim.kill();
    sim.waitForFinished(3000);
#endif
}
