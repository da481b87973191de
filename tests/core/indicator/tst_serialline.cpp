/*
 * Tests the serial line port against a pseudo-terminal: how received bytes are cut into chunks at
 * read-interval silences and at a size cap, sending, closing and reopening, loss of the device,
 * and the texts thrown when opening fails. Each test makes a pseudo-terminal, opens a
 * SerialPortLine on its slave end and watches chunkReceived through a signal spy, while the test
 * writes to or reads from the master side.
 */
#include "IndicatorTest.h"
#include "PseudoTerminal.h"

#include "core/platform/SerialLinePort.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Pty = PseudoTerminal;

// Settings for the pseudo-terminal's slave end at 9600 baud; readInterval is the silence in
// milliseconds that ends a chunk, and 0 delivers each read at once.
LineSettings ptySettings(const Pty& pty, int readInterval)
{
    LineSettings s;
    s.portName = pty.slave;
    s.baudRate = 9600;
    s.readIntervalTimeout = readInterval;
    return s;
}

} // namespace

void IndicatorTest::lineChunksAtSilencesAndSize()
{
    Pty pty;
    SerialPortLine line;
    QSignalSpy chunks(&line, &SerialLine::chunkReceived);
    line.open(ptySettings(pty, 200));

    QByteArray burst;
    for (int i = 0; i < 300; ++i)
        burst.append(char('A' + i % 26));
    // Written from another thread, so that the pauses are real while this thread reads.
    std::thread writer([&] {
        using namespace std::chrono_literals;
        pty.write("abc");
        std::this_thread::sleep_for(10ms); // shorter than the time-out: same chunk
        pty.write("def");
        std::this_thread::sleep_for(600ms); // longer: the chunk ends
        pty.write("ghi");
        std::this_thread::sleep_for(600ms);
        pty.write(burst);
    });
    // The 300-byte burst makes three chunks after the first two, so five in all.
    QTRY_COMPARE_WITH_TIMEOUT(chunks.size(), 5, 10000);
    writer.join();

    QByteArrayList received;
    for (const QList<QVariant>& args : chunks)
        received.append(args.at(0).toByteArray());
    QCOMPARE(received.mid(0, 2), (QByteArrayList{"abcdef", "ghi"}));
    // A chunk is cut at 128 bytes even without a silence: 300 = 128 + 128 + 44.
    QCOMPARE(received[2].size(), 128);
    QCOMPARE(received[3].size(), 128);
    QCOMPARE(received[4].size(), 44);
    QCOMPARE(received.mid(2).join(), burst);
    // Waiting longer than the 200 ms time-out shows that no empty or extra chunk follows the last
    // one.
    QTest::qWait(200);
    QCOMPARE(chunks.size(), 5);
}

void IndicatorTest::lineSendsAndCloses()
{
    Pty pty;
    SerialPortLine line;
    QSignalSpy chunks(&line, &SerialLine::chunkReceived);
    QVERIFY(!line.send("early"));
    line.open(ptySettings(pty, 0));
    QVERIFY(line.isOpen());
    // Sending an empty buffer counts as a failure even on an open line.
    QVERIFY(!line.send({}));
    QVERIFY(line.send("\x02+001346219\x03"));
    QByteArray sent;
    // The comma expression appends what the pseudo-terminal has read so far and then compares the
    // whole, since the written bytes may arrive in pieces.
    QTRY_COMPARE((sent += pty.readNow(), sent), "\x02+001346219\x03"_ba);

    // Without a read-interval time-out every read is delivered at once.
    pty.write("xyz");
    QTRY_COMPARE(chunks.size(), 1);
    QCOMPARE(chunks[0][0].toByteArray(), "xyz"_ba);

    // Nothing arrives after closing; what waited before reopening is purged.
    line.close();
    // Closing a closed line must neither throw nor change anything.
    line.close();
    pty.write("lost");
    QTest::qWait(100);
    // Reopening purges "lost", so the next chunk holds only "kept".
    line.open(ptySettings(pty, 0));
    pty.write("kept");
    QTRY_COMPARE(chunks.size(), 2);
    QCOMPARE(chunks[1][0].toByteArray(), "kept"_ba);
}

void IndicatorTest::lineStopsWhenDeviceGoesAway()
{
    Pty pty;
    SerialPortLine line;
    QSignalSpy chunks(&line, &SerialLine::chunkReceived);
    QSignalSpy lost(&line, &SerialLine::deviceLost);
    // With a 60 s time-out "tail" stays buffered in the line, so only the hang-up can deliver it.
    line.open(ptySettings(pty, 60000));
    pty.write("tail");
    QTest::qWait(200);
    QCOMPARE(chunks.size(), 0);
    // What had arrived is still delivered; then the line closes instead of failing every read.
    pty.hangUp();
    QTRY_COMPARE(lost.size(), 1);
    QCOMPARE(chunks.size(), 1);
    QCOMPARE(chunks[0][0].toByteArray(), "tail"_ba);
    QVERIFY(!line.isOpen());
}

void IndicatorTest::lineOpenFailures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing device") << u"missing"_s << SerialLine::CannotOpenText;
    QTest::newRow("no port name") << u"empty"_s << SerialLine::CannotOpenText;
    // The same slave is first opened on another line.
    QTest::newRow("held by another line") << u"busy"_s << SerialLine::CannotOpenText;
    QTest::newRow("this line already open") << u"twice"_s << SerialLine::AlreadyOpenText;
    QTest::newRow("a plain file") << u"file"_s << SerialLine::NotCommHandleText;
}

void IndicatorTest::lineOpenFailures()
{
    QFETCH(QString, situation);
    QFETCH(QString, text);

    Pty pty;
    QTemporaryDir dir;
    SerialPortLine other;
    SerialPortLine line;
    LineSettings settings = ptySettings(pty, 20);
    if (situation == u"missing"_s)
        settings.portName = dir.filePath(u"ttyMissing"_s);
    else if (situation == u"empty"_s)
        settings.portName.clear();
    else if (situation == u"busy"_s)
        other.open(settings);
    else if (situation == u"twice"_s)
        line.open(settings);
    else if (situation == u"file"_s) {
        // The file exists but is no terminal device, which gives the not-a-comm-handle text.
        settings.portName = dir.filePath(u"plain"_s);
        QFile file(settings.portName);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // In the "twice" case the line is already open, so a failed open must leave the line as it
    // found it.
    const bool wasOpen = line.isOpen();
    try {
        line.open(settings);
        QFAIL("the line opened");
    } catch (const SerialError& e) {
        QCOMPARE(e.text(), text);
    }
    QCOMPARE(line.isOpen(), wasOpen);
}
