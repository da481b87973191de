// The decoders of the documented indicator protocols, case by case from their manuals.

#include "core/indicator/IndicatorFinder.h"
#include "core/indicator/Protocols.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class ProtocolsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void cutFrameCostsOnlyItself_data();
    void cutFrameCostsOnlyItself();
    void everyProtocolIsListed();
    void usedBytes_data();
    void usedBytes();
    void decidingProtocol_data();
    void decidingProtocol();
    void weightFields_data();
    void weightFields();
};

namespace {

/** A frame as one line of text: weight with its decimals (or "-"), unit, then the flags that are set. */
QString describe(const IndicatorFrame& f)
{
    QStringList words{f.weight ? QString::number(*f.weight, 'f', qMax(0, f.decimals)) : u"-"_s};
    if (!f.unit.isEmpty())
        words.append(f.unit);
    const std::pair<bool, QString> flags[] = {{f.net, u"net"_s},
                                              {f.motion, u"motion"_s},
                                              {f.overload, u"overload"_s},
                                              {f.underload, u"underload"_s},
                                              {f.checked, u"checked"_s}};
    for (const auto& [set, word] : flags)
        if (set)
            words.append(word);
    return words.join(u' ');
}

struct Decoded
{
    QStringList frames;
    qsizetype failed = 0;
};

Decoded decodeInChunks(const QString& protocol, const QByteArray& stream, const QList<qsizetype>& cuts)
{
    const std::unique_ptr<FrameDecoder> decoder = Protocols::decoder(protocol);
    Decoded d;
    qsizetype from = 0;
    for (const qsizetype cut : cuts + QList<qsizetype>{stream.size()}) {
        for (const IndicatorFrame& f : decoder->feed(QByteArrayView(stream).sliced(from, cut - from)))
            d.frames.append(describe(f));
        from = cut;
    }
    d.failed = decoder->failedChecks();
    return d;
}

QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

int xorOf(QByteArrayView bytes)
{
    int x = 0;
    for (const char c : bytes)
        x ^= uchar(c);
    return x;
}

/** STX, status words, weight, tare, CR and (unless told otherwise) the two's complement checksum. */
QByteArray toledo(char a, char b, char c, QByteArrayView weight, bool checksum = true)
{
    QByteArray frame = QByteArray("\x02") + a + b + c + weight.toByteArray() + "000000\r";
    if (checksum) {
        int sum = 0;
        for (const char ch : frame)
            sum += ch & 0x7F;
        frame += char(-sum & 0x7F);
    }
    return frame;
}

/** The short variant: no tare digits. */
QByteArray toledoShort(char a, char b, char c, QByteArrayView weight, bool checksum = true)
{
    QByteArray frame = QByteArray("\x02") + a + b + c + weight.toByteArray() + "\r";
    if (checksum) {
        int sum = 0;
        for (const char ch : frame)
            sum += ch & 0x7F;
        frame += char(-sum & 0x7F);
    }
    return frame;
}

QByteArray tf0(QByteArrayView body)
{
    return "\x02" + body.toByteArray() + hex2(xorOf(body)) + "\x03";
}

QByteArray wg(QByteArrayView body)
{
    return body.toByteArray() + hex2(xorOf(body)) + "\r\n";
}

QByteArray withParity(QByteArray bytes)
{
    for (char& c : bytes) {
        int ones = 0;
        for (int i = 0; i < 7; ++i)
            ones += (c >> i) & 1;
        if (ones % 2)
            c = char(c | 0x80);
    }
    return bytes;
}

} // namespace

void ProtocolsTest::decode_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("failed");

    // Status word A: bit 5 set, bits 0-2 the decimal position; B: bit 5 set, bit 4 kg.
    QTest::newRow("toledo gross kg") << u"toledo-continuous"_s << toledo('"', '0', ' ', "032500")
                                     << QStringList{u"32500 kg checked"_s} << 0;
    QTest::newRow("toledo every decimal position")
        << u"toledo-continuous"_s
        << toledo(' ', '0', ' ', "012345") + toledo('!', '0', ' ', "012345") +
               toledo('#', '0', ' ', "012345") + toledo('$', '0', ' ', "012345") +
               toledo('%', '0', ' ', "012345") + toledo('&', '0', ' ', "012345") +
               toledo('\'', '0', ' ', "012345")
        << QStringList{u"12345 kg checked"_s,  u"12345 kg checked"_s,  u"1234.5 kg checked"_s,
                       u"123.45 kg checked"_s, u"12.345 kg checked"_s, u"1.2345 kg checked"_s,
                       u"0.12345 kg checked"_s}
        << 0;
    QTest::newRow("toledo negative net in motion, leading blanks")
        << u"toledo-continuous"_s << toledo('"', ';', ' ', "  1250")
        << QStringList{u"-1250 kg net motion checked"_s} << 0;
    QTest::newRow("toledo over and under range, pounds and grams")
        << u"toledo-continuous"_s
        << toledo('"', '4', ' ', "999999") + toledo('"', '6', ' ', "000100") +
               toledo('"', ' ', ' ', "000100") + toledo('"', '0', '!', "000100")
        << QStringList{u"999999 kg overload checked"_s, u"-100 kg underload checked"_s, u"100 lb checked"_s,
                       u"100 g checked"_s}
        << 0;
    QByteArray badDigit = toledo('"', '0', ' ', "032500");
    badDigit[6] = '4';
    QTest::newRow("toledo corrupted digit fails its checksum")
        << u"toledo-continuous"_s << u"5\r"_s.toLatin1() + badDigit + toledo('"', '0', ' ', "018260")
        << QStringList{u"18260 kg checked"_s} << 1;
    QTest::newRow("toledo without checksum: a frame ends at the next STX")
        << u"toledo-continuous"_s
        << toledo('"', '0', ' ', "032500", false) + toledo('"', '0', ' ', "032520", false) + "\x02"
        << QStringList{u"32500 kg"_s, u"32520 kg"_s} << 0;
    QTest::newRow("toledo read with the parity bit as an eighth data bit")
        << u"toledo-continuous"_s << withParity(toledo('$', '1', ' ', "003250"))
        << QStringList{u"32.50 kg net checked"_s} << 0;

    QTest::newRow("toledo short frames with checksum")
        << u"toledo-continuous"_s
        << toledoShort('"', '0', ' ', "032500") + toledoShort('$', '3', ' ', "001250") +
               toledo('"', '0', ' ', "032520")
        << QStringList{u"32500 kg checked"_s, u"-12.50 kg net checked"_s, u"32520 kg checked"_s} << 0;
    QTest::newRow("toledo short and long frames without checksum")
        << u"toledo-continuous"_s
        << toledoShort('"', '0', ' ', "018260", false) + toledo('"', '0', ' ', "018280", false) + "\x02"
        << QStringList{u"18260 kg"_s, u"18280 kg"_s} << 0;
    // Once frames have come without a checksum, a byte after CR that is no STX is noise, not a bad check.
    QTest::newRow("toledo without checksum, noise after frames")
        << u"toledo-continuous"_s
        << toledo('"', '0', ' ', "032500", false) + toledoShort('"', '0', ' ', "032520", false) + "\x13" +
               toledo('"', '0', ' ', "032540", false) + "7 \xfe" +
               toledoShort('"', '0', ' ', "032560", false) + "a" + toledo('"', '0', ' ', "032580", false) +
               "\x02"
        << QStringList{u"32500 kg"_s, u"32520 kg"_s, u"32540 kg"_s, u"32560 kg"_s, u"32580 kg"_s} << 0;
    // Where checksums come, a frame that lost its own is not complete.
    QTest::newRow("toledo checksummed, a frame without its checksum")
        << u"toledo-continuous"_s
        << toledo('"', '0', ' ', "032500") + toledo('"', '0', ' ', "032520", false) +
               toledo('"', '0', ' ', "032540")
        << QStringList{u"32500 kg checked"_s, u"32540 kg checked"_s} << 1;

    // The manual's example +20.00; then every decimal position.
    QTest::newRow("tf0 manual example") << u"yaohua-tf0"_s
                                        << QByteArray("\x02+0020002"
                                                      "1B\x03")
                                        << QStringList{u"20.00 checked"_s} << 0;
    QTest::newRow("tf0 decimals 0 to 4")
        << u"yaohua-tf0"_s
        << tf0("+1234560") + tf0("+1234561") + tf0("+1234562") + tf0("+1234563") + tf0("+1234564")
        << QStringList{u"123456 checked"_s, u"12345.6 checked"_s, u"1234.56 checked"_s, u"123.456 checked"_s,
                       u"12.3456 checked"_s}
        << 0;
    QByteArray badCheck = tf0("+0325000");
    badCheck[10] = badCheck[10] == '0' ? '1' : '0';
    QTest::newRow("tf0 negative, a corrupted check and garbage")
        << u"yaohua-tf0"_s << "+0325\x03" + badCheck + tf0("-0012600") + "\x02+03"
        << QStringList{u"-1260 checked"_s} << 1;
    QTest::newRow("tf0 decimal count out of its range is no frame")
        << u"yaohua-tf0"_s << tf0("+1234569") << QStringList{} << 0;

    QTest::newRow("equals manual examples") << u"yaohua-equals"_s << QByteArray("=000.3000=00.1000-=00523000")
                                            << QStringList{u"3.000"_s, u"-1.00"_s, u"32500"_s} << 0;
    QTest::newRow("equals lost byte: the broken frame is no weight")
        << u"yaohua-equals"_s << QByteArray("=0052300=00523000=0062810") << QStringList{u"32500"_s} << 0;
    QTest::newRow("equals forward manual examples")
        << u"yaohua-equals-forward"_s << QByteArray("=0003.000=-0001.00=00032500")
        << QStringList{u"3.000"_s, u"-1.00"_s, u"32500"_s} << 0;

    QTest::newRow("wg manual example, net, negative, no decimal point")
        << u"yaohua-wg"_s << QByteArray("WG004.139kg3D\r\n") + wg("WN-012.30kg") + wg("WG032500 kg")
        << QStringList{u"4.139 kg checked"_s, u"-12.30 kg net checked"_s, u"32500 kg checked"_s} << 0;
    QTest::newRow("wg overload, underload and a corrupted check")
        << u"yaohua-wg"_s << QByteArray("         OL23\r\n") + wg("         LO") + "WG004.138kg3D\r\n"
        << QStringList{u"- overload checked"_s, u"- underload checked"_s} << 1;

    QTest::newRow("A&D stable, unstable net, tonnes, CR only")
        << u"and-st-gs"_s
        << QByteArray(
               "GS,+00\r\nST,GS,+0012.34kg\r\nUS,NT,-0001.50kg\r\nST,GS,+032.500 t\rST,GS,+0032500kg\r")
        << QStringList{u"12.34 kg"_s, u"-1.50 kg net motion"_s, u"32.500 t"_s, u"32500 kg"_s} << 0;
    // Noise in front of a line (a cable plugged in mid-frame) costs only the noise.
    QTest::newRow("A&D noise before a line")
        << u"and-st-gs"_s << QByteArray("\xff\x13garbage,ST,GS,+0012.34kg\r\n") << QStringList{u"12.34 kg"_s}
        << 0;
    QTest::newRow("A&D out of range and tare lines")
        << u"and-st-gs"_s << QByteArray("OL,GS,+       kg\r\nOL,GS,-       kg\r\nST,TR,+0001.00kg\r\n")
        << QStringList{u"- kg overload"_s, u"- kg underload"_s} << 0;

    QTest::newRow("CAS 22 bytes")
        << u"cas-22"_s
        << QByteArray("ST,GS,1\xC4,00032500 kg\r\nUS,NT,1\x80,-0012.50 kg\r\nOL,GS,1\x80,         kg\r\n")
        << QStringList{u"32500 kg"_s, u"-12.50 kg net motion"_s, u"- kg overload"_s} << 0;
    QTest::newRow("CAS lamp byte without bit 7 is no frame")
        << u"cas-22"_s << QByteArray("ST,GS,1D,00032500 kg\r\n") << QStringList{} << 0;

    QTest::newRow("Dini with and without instrument code")
        << u"dini-standard"_s
        << QByteArray(
               "ST,GS,   32500,kg\r\n01US,NT,  -12.50,kg\r\nOL,GS,        ,kg\r\nUL,GS,        ,kg\r\n")
        << QStringList{u"32500 kg"_s, u"-12.50 kg net motion"_s, u"- kg overload"_s, u"- kg underload"_s}
        << 0;

    QTest::newRow("Rinstrum format 1")
        << u"rinstrum-auto"_s
        << QByteArray("\x02   32500G\x03\x02-  12.50N\x03\x02   32480M\x03\x02        O\x03")
        << QStringList{u"32500"_s, u"-12.50 net"_s, u"32480 motion"_s, u"- overload"_s} << 0;
    QTest::newRow("Rinstrum format 2, units blank in motion")
        << u"rinstrum-auto"_s
        << QByteArray("\x02   32500G  - kg\x03\x02-    1.5NM -   \x03\x02 ERR   E  -   \x03")
        << QStringList{u"32500 kg"_s, u"-1.5 net motion"_s} << 0;

    QTest::newRow("Sartorius 16 characters")
        << u"sartorius-sbi"_s
        << QByteArray("+   1255.7 kg \r\n+   1255.9    \r\n-    32500 kg \r\n      H       \r\n")
        << QStringList{u"1255.7 kg"_s, u"1255.9 motion"_s, u"-32500 kg"_s, u"- overload"_s} << 0;
    QTest::newRow("Sartorius 22 characters with ID code")
        << u"sartorius-sbi"_s
        << QByteArray("N     +     12.5 kg \r\nG#    +    32500 kg \r\nStat        L       \r\n"
                      "T     +      100 kg \r\n")
        << QStringList{u"12.5 kg net"_s, u"32500 kg"_s, u"- underload"_s} << 0;

    QTest::newRow("SMA")
        << u"sma"_s
        << QByteArray("1G  12.5kg \r\n 1G     32500.0kg \r\n 1NM      -12.5kg \r\nO1G     99999.9kg \r\n"
                      "E1G  ----------kg \r\n 1T       100.0kg \r")
        << QStringList{u"32500.0 kg"_s, u"-12.5 kg net motion"_s, u"99999.9 kg overload"_s} << 0;

    QTest::newRow("Cardinal SB-400")
        << u"cardinal-sb400"_s
        << QByteArray("0kgG  \r 032500kgG  \r-0012.50kgNMO\r 999999kgGOC\r 000000kgGee\r")
        << QStringList{u"32500 kg"_s, u"-12.50 kg net motion"_s, u"999999 kg overload"_s} << 0;

    QTest::newRow("NCI ECR replies")
        << u"nci-ecr"_s
        << QByteArray("\n032.50KG\r\nS00\r\x03\nS10\r\x03\nS02\r\x03\n0012.5KG\r\nS004\r\x03\n?\r\x03")
        << QStringList{u"32.50 kg"_s, u"- motion"_s, u"- overload"_s, u"12.5 kg net"_s} << 0;
    // A reply cut after its weight line, then a status-only reply: the weight belongs to no reply.
    QTest::newRow("NCI ECR weight line glued to the next reply")
        << u"nci-ecr"_s
        << QByteArray("\n001234KG\r\n\nS10\r\x03\n001234KG\r\nS10\r\x03\n007010KG\r\nS00\r\x03")
        << QStringList{u"- motion"_s, u"- motion"_s, u"7010 kg"_s} << 0;
    // A weight beside a status that says zero is no reply; its status line, a reply of its own, still is.
    QTest::newRow("NCI ECR at zero: zero even in motion, and no other weight")
        << u"nci-ecr"_s << QByteArray("\nS30\r\x03\n000000KG\r\nS20\r\x03\n001234KG\r\nS20\r\x03")
        << QStringList{u"0 motion"_s, u"0 kg"_s, u"0"_s} << 0;

    // The DIVA manual's replies: kg with three decimals, lb with two, "N" for net; status bytes.
    QTest::newRow("Toledo 8217 replies")
        << u"toledo-8217"_s
        << QByteArray("\x02"
                      "12.345\r\x02"
                      "012.34N\r\x02?A\r\x02?B\r\x02?D\r\x02?P\r\x02?Q\r\x02?a\r\x02"
                      "032500\r")
        << QStringList{u"12.345"_s, u"12.34 net"_s, u"- motion"_s,     u"- overload"_s, u"- underload"_s,
                       u"0"_s,      u"0 motion"_s,  u"- net motion"_s, u"32500"_s}
        << 0;
    QTest::newRow("Toledo 8217 noise, a status byte without bit 6, a cut reply")
        << u"toledo-8217"_s
        << QByteArray("\x13~\x02?0\r\x02"
                      "12.3\x02"
                      "12.345\r\x02-1.000\r\x02"
                      "1.5x\r")
        << QStringList{u"12.345"_s} << 0;
}

void ProtocolsTest::cutFrameCostsOnlyItself_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("cut");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QStringList>("frames");

    QStringList named;
    const auto row = [&named](const QString& protocol, const QByteArray& first, const QByteArray& cut,
                              const QByteArray& last, const QStringList& frames) {
        named.append(protocol);
        const QString name = u"%1 %2"_s.arg(protocol).arg(named.count(protocol));
        QTest::newRow(qPrintable(name)) << protocol << first << cut << last << frames;
    };
    row(u"toledo-continuous"_s, toledo('"', '0', ' ', "032500"), toledo('"', '8', ' ', "099999"),
        toledo('"', '1', ' ', "012500"), {u"32500 kg checked"_s, u"12500 kg net checked"_s});
    row(u"yaohua-tf0"_s, tf0("+0325000"), tf0("-0999990"), tf0("+0125000"),
        {u"32500 checked"_s, u"12500 checked"_s});
    row(u"yaohua-equals"_s, "=00523000", "=99999990", "=00521000", {u"32500"_s, u"12500"_s});
    row(u"yaohua-equals-forward"_s, "=00032500", "=09999999", "=00012500", {u"32500"_s, u"12500"_s});
    row(u"yaohua-wg"_s, wg("WG032500 kg"), wg("WG099999 kg"), wg("WN012500 kg"),
        {u"32500 kg checked"_s, u"12500 kg net checked"_s});
    // The middle frame ends at its CR: a frame cut before its LF is whole.
    row(u"and-st-gs"_s, "ST,GS,+0032500kg\r\n", "US,GS,-0099999kg\r", "ST,NT,+0012500kg\r\n",
        {u"32500 kg"_s, u"12500 kg net"_s});
    row(u"cas-22"_s, "ST,GS,1\xC4,00032500 kg\r\n", "US,GS,1\x80,-0099999 kg\r\n",
        "ST,NT,1\xC0,00012500 kg\r\n", {u"32500 kg"_s, u"12500 kg net"_s});
    row(u"dini-standard"_s, "ST,GS,   32500,kg\r\n", "US,GS,  -99999,kg\r\n", "ST,NT,   12500,kg\r\n",
        {u"32500 kg"_s, u"12500 kg net"_s});
    row(u"rinstrum-auto"_s, "\x02   32500G\x03", "\x02-  99999M\x03", "\x02   12500N\x03",
        {u"32500"_s, u"12500 net"_s});
    row(u"sartorius-sbi"_s, "+    32500 kg \r\n", "-    99999    \r\n", "+    12500 kg \r\n",
        {u"32500 kg"_s, u"12500 kg"_s});
    row(u"sartorius-sbi"_s, "G#    +    32500 kg \r\n", "N     -    99999    \r\n",
        "N     +    12500 kg \r\n", {u"32500 kg"_s, u"12500 kg net"_s});
    row(u"sma"_s, "\n 1G       32500kg \r", "\n 1GM     -99999kg \r", "\n 1N       12500kg \r",
        {u"32500 kg"_s, u"12500 kg net"_s});
    row(u"cardinal-sb400"_s, " 032500kgG  \r", "-099999kgGMO\r", " 012500kgN  \r",
        {u"32500 kg"_s, u"12500 kg net"_s});
    row(u"cardinal-sb400"_s, " 0325.00kgG  \r", "-0999.99kgGMO\r", " 0125.00kgN  \r",
        {u"325.00 kg"_s, u"125.00 kg net"_s});
    row(u"nci-ecr"_s, "\n032500KG\r\nS00\r\x03", "\n099999KG\r\nS00\r\x03", "\nS10\r\x03",
        {u"32500 kg"_s, u"- motion"_s});
    row(u"nci-ecr"_s, "\n032500KG\r\nS00\r\x03", "\n099999KG\r\nS00\r\x03", "\n012500KG\r\nS004\r\x03",
        {u"32500 kg"_s, u"12500 kg net"_s});
    row(u"toledo-8217"_s,
        "\x02"
        "032500\r",
        "\x02"
        "099999\r",
        "\x02"
        "012500N\r",
        {u"32500"_s, u"12500 net"_s});
}

void ProtocolsTest::cutFrameCostsOnlyItself()
{
    QFETCH(QString, protocol);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, cut);
    QFETCH(QByteArray, last);
    QFETCH(QStringList, frames);
    // Noise as a line brings it: a cable plugged in, a burst between frames.
    const QByteArray noises[] = {{}, QByteArray("\x13\xfe~7 "), QByteArray("\xff")};
    for (const QByteArray& noise : noises) {
        for (qsizetype at = 1; at < cut.size(); ++at) {
            const QByteArray stream = noise + first + cut.first(at) + noise + last;
            QList<qsizetype> everyByte;
            for (qsizetype i = 1; i < stream.size(); ++i)
                everyByte.append(i);
            const QString where =
                u"cut at %1 of the middle frame, %2 bytes of noise"_s.arg(at).arg(noise.size());
            QVERIFY2(decodeInChunks(protocol, stream, {}).frames == frames, qPrintable(where));
            QVERIFY2(decodeInChunks(protocol, stream, everyByte).frames == frames, qPrintable(where));
        }
    }
}

void ProtocolsTest::decode()
{
    QFETCH(QString, protocol);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, frames);
    QFETCH(int, failed);

    const Decoded whole = decodeInChunks(protocol, stream, {});
    QCOMPARE(whole.frames, frames);
    QCOMPARE(whole.failed, failed);
    // However the bytes are cut, the same frames: at every single position, and byte by byte.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        const Decoded two = decodeInChunks(protocol, stream, {cut});
        QVERIFY2(two.frames == frames && two.failed == failed, qPrintable(u"cut at %1"_s.arg(cut)));
    }
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < stream.size(); ++i)
        everyByte.append(i);
    const Decoded single = decodeInChunks(protocol, stream, everyByte);
    QCOMPARE(single.frames, frames);
    QCOMPARE(single.failed, failed);
}

void ProtocolsTest::usedBytes_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("parts");
    // Noise first: the spans count from the frame's own first byte.
    QTest::newRow("tf0") << u"yaohua-tf0"_s << QByteArray("12") + tf0("+0325002")
                         << QStringList{u"sign +"_s, u"weight 032500"_s, u"status 2"_s,
                                        u"check "_s + QString::fromLatin1(tf0("+0325002").mid(9, 2))};
    QTest::newRow("reversed digits") << u"yaohua-equals"_s << QByteArray("=00.1000-")
                                     << QStringList{u"weight 00.1000"_s, u"sign -"_s};
    QTest::newRow("line with its header after LF") << u"and-st-gs"_s << QByteArray("\nUS,NT,-0012.34kg\r\n")
                                                   << QStringList{u"status US,NT"_s, u"weight -0012.34"_s};
    QTest::newRow("dini with instrument code") << u"dini-standard"_s << QByteArray("01ST,GS,  1234.5,kg\r\n")
                                               << QStringList{u"status ST,GS"_s, u"weight   1234.5"_s};
}

void ProtocolsTest::usedBytes()
{
    QFETCH(QString, protocol);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, parts);
    const QList<IndicatorFrame> frames = Protocols::decoder(protocol)->feed(stream);
    QCOMPARE(frames.size(), 1);
    const IndicatorFrame& f = frames.first();
    QVERIFY(stream.contains(f.bytes));
    QStringList found;
    const QString names[] = {u"weight"_s, u"sign"_s, u"status"_s, u"check"_s};
    for (const FrameSpan& span : f.spans)
        found.append(names[int(span.part)] + u' ' + QString::fromLatin1(f.bytes.mid(span.from, span.length)));
    QCOMPARE(found, parts);
}

void ProtocolsTest::decidingProtocol_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("decided");
    QTest::addColumn<int>("consecutive");
    const QByteArray reversed = QByteArray("=08314000").repeated(4);
    // Both "=" protocols read these frames; the reading that keeps the high digits zero wins.
    QTest::newRow("reversed digits") << reversed << u"yaohua-equals"_s << 4;
    QTest::newRow("forward digits") << QByteArray("=00041380").repeated(4) << u"yaohua-equals-forward"_s << 4;
    QTest::newRow("checked frames") << tf0("+0325000") + tf0("+0325000") + tf0("+0325000") << u"yaohua-tf0"_s
                                    << 3;
    // A frame whose check fails breaks the run: two and two in a row decide nothing.
    QByteArray broken = tf0("+0325000");
    broken[4] = '9';
    QTest::newRow("a failed check between")
        << tf0("+0325000") + tf0("+0325000") + broken + tf0("+0325000") + tf0("+0325000") << u"yaohua-tf0"_s
        << 2;
    QTest::newRow("noise") << QByteArray("\xff\x13 a9\x80").repeated(12) << QString() << 0;
}

void ProtocolsTest::decidingProtocol()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, decided);
    QFETCH(int, consecutive);
    const auto match = IndicatorFinder::decideProtocol(stream);
    QCOMPARE(match.has_value(), !decided.isEmpty());
    if (match) {
        QCOMPARE(match->name, decided);
        QCOMPARE(match->consecutive, consecutive);
    }
}

void ProtocolsTest::everyProtocolIsListed()
{
    const QStringList names = Protocols::names();
    QCOMPARE(names.first(), u"generic"_s);
    for (const QString& name : names) {
        QVERIFY2(Protocols::find(name), qPrintable(name));
        QVERIFY2(Protocols::decoder(name), qPrintable(name));
    }
    QVERIFY(!Protocols::find(u"Generic"_s));
    QVERIFY(!Protocols::decoder(u"toledo"_s));
    QCOMPARE(Protocols::find(u"nci-ecr"_s)->request, QByteArray("W\r"));
    QCOMPARE(Protocols::find(u"toledo-8217"_s)->request, QByteArray("W"));
    QCOMPARE(Protocols::pollIntervalMs(9600), 100);
    QCOMPARE(Protocols::pollIntervalMs(1200), 333);
}

void ProtocolsTest::weightFields_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<double>("value"); // NaN: no weight
    QTest::addColumn<int>("decimals");
    const double none = qQNaN();
    QTest::newRow("blanks and sign apart") << QByteArray("-   12.50 ") << -12.5 << 2;
    QTest::newRow("plus") << QByteArray("+0032500") << 32500.0 << 0;
    QTest::newRow("point last") << QByteArray("12.") << 12.0 << 0;
    QTest::newRow("two points") << QByteArray("1.2.3") << none << 0;
    QTest::newRow("dashes") << QByteArray("--------") << none << 0;
    QTest::newRow("blank") << QByteArray("       ") << none << 0;
    QTest::newRow("letter") << QByteArray("12O45") << none << 0;
    QTest::newRow("sign alone") << QByteArray("-") << none << 0;
}

void ProtocolsTest::weightFields()
{
    QFETCH(QByteArray, field);
    QFETCH(double, value);
    QFETCH(int, decimals);
    const auto weight = Protocols::weightOf(field);
    if (qIsNaN(value)) {
        QVERIFY(!weight);
        return;
    }
    QVERIFY(weight);
    QCOMPARE(weight->first, value);
    QCOMPARE(weight->second, decimals);
}

QTEST_GUILESS_MAIN(ProtocolsTest)
#include "tst_protocols.moc"
