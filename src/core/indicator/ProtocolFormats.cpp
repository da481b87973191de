#include "core/indicator/ProtocolFormats.h"

using namespace Qt::Literals::StringLiterals;

namespace ProtocolFormats {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char LF = '\n';
constexpr char CR = '\r';

Step needMore()
{
    return {};
}

Step skip(qsizetype count)
{
    return {Verdict::Skip, qMax<qsizetype>(1, count), {}};
}

Step failed(qsizetype count)
{
    return {Verdict::Failed, count, {}};
}

Step frameOf(qsizetype count, IndicatorFrame frame)
{
    return {Verdict::Frame, count, std::move(frame)};
}

/** Bytes before the first `start` are skipped; no value when the buffer begins with it. */
std::optional<Step> alignTo(QByteArrayView b, char start)
{
    const qsizetype at = b.indexOf(start);
    if (at == 0)
        return std::nullopt;
    return skip(at < 0 ? b.size() : at);
}

/**
 * A line ended by `terminator`; the parser sees it without the terminator, which is consumed with it.
 * With `resync` a line the parser refuses is searched for a frame behind noise: its parser must refuse
 * a tail of another frame (a header of its own, or a fixed length and layout that a tail cannot match).
 */
template <typename Parse>
Step byLine(QByteArrayView b, QByteArrayView terminator, Parse parse, bool resync = false)
{
    const qsizetype end = b.indexOf(terminator);
    if (end < 0)
        return needMore();
    Step step = parse(b.first(end));
    if (resync && step.verdict == Verdict::Skip && step.consumed >= 0) {
        // Noise before a frame (a line just switched on, a broken frame) must not take the frame with it:
        // the bytes before the first place a frame starts are skipped, and the frame is read next.
        for (qsizetype from = 1; from < end; ++from)
            if (parse(b.sliced(from, end - from)).verdict != Verdict::Skip)
                return skip(from);
    }
    step.consumed = end + terminator.size();
    return step;
}

Step lineFrame(IndicatorFrame frame)
{
    return {Verdict::Frame, 0, std::move(frame)};
}

Step lineSkipped()
{
    return {Verdict::Skip, 0, {}};
}

/** A whole line of the format that carries no reading (a tare line): skipped, never searched for a frame. */
Step lineKnown()
{
    return {Verdict::Skip, -1, {}};
}

Step lineFailed()
{
    return {Verdict::Failed, 0, {}};
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<int> hexDigit(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

/** Two hexadecimal characters, high nibble first. */
std::optional<int> hexByte(QByteArrayView two)
{
    const auto high = hexDigit(two[0]);
    const auto low = hexDigit(two[1]);
    if (!high || !low)
        return std::nullopt;
    return *high * 16 + *low;
}

int xorOf(QByteArrayView bytes)
{
    uchar x = 0;
    for (const char c : bytes)
        x ^= uchar(c);
    return x;
}

QString unitOf(QByteArrayView field)
{
    return QString::fromLatin1(field.trimmed()).toLower();
}

/** Fills weight and decimals from a weight field; false when the field is no number. */
bool takeWeight(IndicatorFrame& frame, QByteArrayView field)
{
    const auto weight = Protocols::weightOf(field);
    if (!weight)
        return false;
    frame.weight = weight->first;
    frame.decimals = weight->second;
    return true;
}

using Part = FrameSpan::Part;

/** Notes which bytes of the frame (starting at `frameStart`) a part of it was read from. */
void mark(IndicatorFrame& f, Part part, QByteArrayView field, const char* frameStart)
{
    f.spans.append({part, field.data() - frameStart, field.size()});
}

bool allDigitsOrPoint(QByteArrayView field)
{
    return std::all_of(field.begin(), field.end(), [](char c) { return isDigit(c) || c == '.'; });
}

} // namespace

/*
 * METTLER TOLEDO continuous output, as in the METTLER TOLEDO WILDCAT Scale Technical Manual (12/00),
 * Appendix 2 "Continuous Mode Output", tables 6-8 to 6-11 (the same layout in the IND445 user manual
 * 22013194B §5.2): STX, status words A, B, C, six digits of displayed weight and six of tare (no decimal
 * point, no sign, leading zeros may be blanks), CR, and an optional checksum: the two's complement of the
 * seven low bits of the sum of every character from STX to CR. 7 data bits, the eighth is parity.
 * The short variant leaves the tare out (Cardinal 225 Installation and Technical manual 8200-M698-O1
 * Rev B, "Continuous output formats", Toledo Type=2, formats 1 and 3 "SHORT").
 * A bits 0-2: 0 "XXXX00", 1 "XXXXX0", 2 "XXXXXX" (dummy zeros are digits of the field), 3-7 one to five
 * decimals. B: bit 0 net, bit 1 negative, bit 2 out of range, bit 3 motion, bit 4 kg (lb when clear).
 * C: bit 0 grams.
 */
Step toledoContinuous(QByteArrayView raw, ScanState& state)
{
    QByteArray b(raw.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); ++i)
        b[i] = char(raw[i] & 0x7F);
    if (const auto aligned = alignTo(b, STX))
        return *aligned;
    const auto digitsOrBlanks = [](QByteArrayView f) {
        return std::all_of(f.begin(), f.end(), [](char c) { return isDigit(c) || c == ' '; });
    };
    // Status words always have bit 5 set; a short frame ends where a long one still has tare digits.
    if (b.size() < 11)
        return needMore();
    const bool statusWords = (b[1] & 0x20) && (b[2] & 0x20) && (b[3] & 0x20);
    const QByteArrayView weight = QByteArrayView(b).sliced(4, 6);
    if (!statusWords || !digitsOrBlanks(weight))
        return skip(1);
    qsizetype cr = 10;
    if (b[10] != CR) {
        if (b.size() < 17)
            return needMore();
        if (b[16] != CR || !digitsOrBlanks(QByteArrayView(b).sliced(10, 6)))
            return skip(1);
        cr = 16;
    }
    if (b.size() < cr + 2)
        return needMore();

    int sum = 0;
    for (qsizetype i = 0; i <= cr; ++i)
        sum += b[i];
    const int check = b[cr + 1];
    IndicatorFrame f;
    qsizetype length = cr + 1;
    if (((sum + check) & 0x7F) == 0) {
        f.checked = true;
        length = cr + 2;
        state.checksummed = true;
        state.uncheckedInRow = 0;
    } else if (state.checksummed.value_or(false) && !(check == STX && ++state.uncheckedInRow >= 3)) {
        // An indicator that sends checksums sends them always: a frame without one lost it, and a byte that
        // does not check is a corrupted frame's (unless frames keep ending at the next STX: it was set up
        // anew).
        return failed(check == STX ? cr + 1 : cr + 2);
    } else if (check == STX) {
        state.checksummed = false;
    } else if (!state.checksummed.has_value()) {
        // Nothing has shown yet whether checksums come: a byte that does not check may be a corrupted
        // frame's checksum. Once frames have come without one, it is noise after a frame.
        return failed(cr + 2);
    }

    const int a = b[1], sb = b[2], c = b[3];
    const int code = a & 0x07;
    const int decimals = code <= 2 ? 0 : code - 2;
    const QByteArray digits = weight.trimmed().toByteArray();
    if (!digits.isEmpty()) {
        double value = digits.toLongLong();
        for (int i = 0; i < decimals; ++i)
            value /= 10;
        f.weight = (sb & 0x02) ? -value : value;
        f.decimals = decimals;
    }
    f.net = sb & 0x01;
    const bool outOfRange = sb & 0x04;
    f.overload = outOfRange && !(sb & 0x02);
    f.underload = outOfRange && (sb & 0x02);
    f.motion = sb & 0x08;
    f.unit = (c & 0x01) ? u"g"_s : (sb & 0x10) ? u"kg"_s : u"lb"_s;
    mark(f, Part::Status, QByteArrayView(b).sliced(1, 3), b.data());
    mark(f, Part::Weight, weight, b.data());
    if (f.checked)
        mark(f, Part::Check, QByteArrayView(b).sliced(cr + 1, 1), b.data());
    return frameOf(length, f);
}

/*
 * METTLER TOLEDO 8217 (polled with "W"), as in the METTLER TOLEDO DIVA Service Manual 72191202 (05/2012)
 * §6.1.4.2 "Command Descriptions" and §6.1.4.3 "Status Byte Format" (the same replies in the Brecknell
 * AWT35-100089 manual, "EH-SCP"): the reply is STX, the weight with its decimal point (leading zeros kept;
 * kilograms or pounds as the scale is set up, never named), "N" after it for a net weight, CR; or STX,
 * "?", one status byte, CR while the scale is in motion, below zero or over capacity. Status byte: bit 0
 * motion, bit 1 over capacity, bit 2 under zero, bit 3 outside the zero capture range, bit 4 centre of
 * zero, bit 5 net, bit 6 always set, bit 7 parity (even, 7 data bits).
 */
Step toledo8217(QByteArrayView raw)
{
    QByteArray b(raw.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); ++i)
        b[i] = char(raw[i] & 0x7F);
    if (const auto aligned = alignTo(b, STX))
        return *aligned;
    constexpr qsizetype Longest = 12; // STX, eight characters of weight, "N", CR, one spare
    qsizetype cr = 1;
    while (cr < b.size() && cr <= Longest && b[cr] != CR && b[cr] != STX)
        ++cr;
    if (cr >= b.size())
        return needMore();
    if (b[cr] != CR)
        return skip(1);
    const QByteArrayView body = QByteArrayView(b).sliced(1, cr - 1);
    IndicatorFrame f;
    if (body.size() == 2 && body[0] == '?') {
        const int status = body[1];
        if (!(status & 0x40))
            return skip(1);
        f.motion = status & 0x01;
        f.overload = status & 0x02;
        f.underload = status & 0x04;
        f.net = status & 0x20;
        // At the centre of zero the weight is known to be zero, in motion or not.
        if ((status & 0x10) && !f.overload && !f.underload)
            f.weight = 0.0;
        mark(f, Part::Status, body.sliced(1, 1), b.data());
        return frameOf(cr + 1, f);
    }
    f.net = body.endsWith('N');
    const QByteArrayView field = f.net ? body.chopped(1) : body;
    // The weight comes only at rest, within range and not below zero: digits and a point, nothing else.
    if (field.isEmpty() || !allDigitsOrPoint(field) || !takeWeight(f, field))
        return skip(1);
    mark(f, Part::Weight, field, b.data());
    if (f.net)
        mark(f, Part::Status, body.last(1), b.data());
    return frameOf(cr + 1, f);
}

/*
 * Yaohua XK3190 continuous format 0 ("tf0"), as in the XK3190-A26 and XK3190-A23P manuals
 * ("Continuous communication format 0"): 12 bytes: STX, "+" or "-", six digits most significant first,
 * the number of decimals counted from the right (0-4), the XOR of bytes 2 to 9 as two hexadecimal
 * characters (high nibble first, "A"-"F" upper case), ETX.
 */
Step yaohuaTf0(QByteArrayView b)
{
    if (const auto aligned = alignTo(b, STX))
        return *aligned;
    if (b.size() < 12)
        return needMore();
    if (b[11] != ETX)
        return skip(1);
    const auto check = hexByte(b.sliced(9, 2));
    if (!check || *check != xorOf(b.sliced(1, 8)))
        return failed(12);
    const char sign = b[1];
    const QByteArrayView digits = b.sliced(2, 6);
    const char decimals = b[8];
    if ((sign != '+' && sign != '-') || !std::all_of(digits.begin(), digits.end(), isDigit) ||
        decimals < '0' || decimals > '4')
        return skip(12);
    double value = digits.toByteArray().toLongLong();
    for (int i = 0; i < decimals - '0'; ++i)
        value /= 10;
    IndicatorFrame f;
    f.weight = sign == '-' ? -value : value;
    f.decimals = decimals - '0';
    f.checked = true;
    mark(f, Part::Sign, b.sliced(1, 1), b.data());
    mark(f, Part::Weight, digits, b.data());
    mark(f, Part::Status, b.sliced(8, 1), b.data());
    mark(f, Part::Check, b.sliced(9, 2), b.data());
    return frameOf(12, f);
}

namespace {

/**
 * The "=" formats: seven characters of the display (digits and its decimal point, read in display
 * order) and "0" or "-"; the spans give where both sit in the frame `b`.
 */
Step equalsFrame(QByteArrayView b, QByteArrayView field, qsizetype fieldAt, qsizetype signAt)
{
    IndicatorFrame f;
    const char sign = b[signAt];
    if ((sign != '0' && sign != '-') || !allDigitsOrPoint(field) || !takeWeight(f, field))
        return skip(1);
    if (sign == '-')
        f.weight = -*f.weight;
    mark(f, Part::Weight, b.sliced(fieldAt, 7), b.data());
    mark(f, Part::Sign, b.sliced(signAt, 1), b.data());
    return frameOf(9, f);
}

} // namespace

/*
 * Yaohua XK3190 continuous format 1, as in the XK3190-A26 manual ("Continuous communication format 1";
 * format 2 of the XK3190-A23P manual): 9 bytes: "=", seven characters of the displayed weight with its
 * decimal point, least significant first, then "0" or "-" for the sign. -1.00 is sent "=00.1000-".
 */
Step yaohuaEquals(QByteArrayView b)
{
    if (const auto aligned = alignTo(b, '='))
        return *aligned;
    if (b.size() < 9)
        return needMore();
    QByteArray field = b.sliced(1, 7).toByteArray();
    std::reverse(field.begin(), field.end());
    return equalsFrame(b, field, 1, 8);
}

/*
 * Yaohua XK3190 continuous format 2, as in the XK3190-A26 manual ("Continuous communication format 2"):
 * 9 bytes: "=", "0" or "-" for the sign, seven characters of the displayed weight with its decimal point,
 * most significant first. -1.00 is sent "=-0001.00".
 */
Step yaohuaEqualsForward(QByteArrayView b)
{
    if (const auto aligned = alignTo(b, '='))
        return *aligned;
    if (b.size() < 9)
        return needMore();
    return equalsFrame(b, b.sliced(2, 7), 2, 1);
}

/*
 * Yaohua XK3190-A12(E) communication, as in its manual ("Communication mode"): 15 bytes: "W", "G" (gross)
 * or "N" (net), seven characters of the weight with its decimal point (a blank last when there is none,
 * "-" first when negative), "kg", the XOR of bytes 1 to 11 as two hexadecimal characters, CR, LF.
 * Overload: nine blanks, "OL", check, CR LF; below -20d: nine blanks, "LO", check, CR LF.
 * The manual's example: "WG004.139kg3D".
 */
Step yaohuaWg(QByteArrayView b)
{
    return byLine(
        b, "\r\n",
        [](QByteArrayView line) {
            if (line.size() != 13)
                return lineSkipped();
            const auto check = hexByte(line.sliced(11, 2));
            if (!check || *check != xorOf(line.first(11)))
                return lineFailed();
            IndicatorFrame f;
            f.checked = true;
            mark(f, Part::Check, line.sliced(11, 2), line.data());
            const QByteArrayView body = line.first(11);
            if (body.first(9).trimmed().isEmpty()) {
                f.overload = body.sliced(9) == "OL";
                f.underload = body.sliced(9) == "LO";
                mark(f, Part::Status, body.sliced(9, 2), line.data());
                return f.overload || f.underload ? lineFrame(f) : lineSkipped();
            }
            if (body[0] != 'W' || (body[1] != 'G' && body[1] != 'N') || !takeWeight(f, body.sliced(2, 7)))
                return lineSkipped();
            f.net = body[1] == 'N';
            f.unit = unitOf(body.sliced(9, 2));
            mark(f, Part::Status, body.sliced(1, 1), line.data());
            mark(f, Part::Weight, body.sliced(2, 7), line.data());
            return lineFrame(f);
        },
        true);
}

/*
 * A&D data format, as in the A&D AD-4404 instruction manual §9.2.6 "A&D Data Format" (compatible with
 * the AD-4325; the same headers in the AD-4403 manual §8-6): "ST,NT,+0012.34kg" and CR or CR LF. Header 1
 * ST stable, US unstable, OL (or LO) out of range; header 2 GS gross, NT net, TR tare; eight characters of
 * sign and weight with its decimal point (blanks when out of range); two characters of unit.
 */
Step andStGs(QByteArrayView b)
{
    return byLine(
        b, "\r",
        [](QByteArrayView line) {
            const char* const start = line.data();
            if (line.startsWith(LF))
                line = line.sliced(1);
            if (line.size() != 16 || line[2] != ',' || line[5] != ',')
                return lineSkipped();
            const QByteArrayView status = line.first(2), kind = line.sliced(3, 2), data = line.sliced(6, 8);
            if (status != "ST" && status != "US" && status != "OL" && status != "LO")
                return lineSkipped();
            if (kind != "GS" && kind != "NT")
                return lineSkipped();
            IndicatorFrame f;
            f.net = kind == "NT";
            f.motion = status == "US";
            f.unit = unitOf(line.sliced(14, 2));
            mark(f, Part::Status, line.first(5), start);
            if (status == "OL" || status == "LO") {
                const bool negative = data.trimmed().startsWith('-');
                f.overload = !negative;
                f.underload = negative;
                return lineFrame(f);
            }
            mark(f, Part::Weight, data, start);
            return takeWeight(f, data) ? lineFrame(f) : lineSkipped();
        },
        true);
}

/*
 * CAS 22-byte format, as in the CAS CI-600D manual §10-1 "CAS 22Bytes Format" (the same in the CI-400
 * and CI-150A manuals, Appendix 1, and the NT-200 manual §14): "ST,GS," (US unstable, OL overload; NT
 * net), the device ID, the lamp status byte (bit 7 always set, bit 6 stable, bit 2 gross), ",", eight
 * characters of weight with its decimal point, a blank, two characters of unit ("kg", " t"), CR LF.
 */
Step cas22(QByteArrayView b)
{
    return byLine(
        b, "\r\n",
        [](QByteArrayView line) {
            if (line.size() != 20 || line[2] != ',' || line[5] != ',' || line[8] != ',' ||
                !(uchar(line[7]) & 0x80))
                return lineSkipped();
            const QByteArrayView status = line.first(2), kind = line.sliced(3, 2);
            if ((status != "ST" && status != "US" && status != "OL") || (kind != "GS" && kind != "NT"))
                return lineSkipped();
            IndicatorFrame f;
            f.net = kind == "NT";
            f.motion = status == "US";
            f.unit = unitOf(line.sliced(18, 2));
            mark(f, Part::Status, line.first(5), line.data());
            mark(f, Part::Status, line.sliced(7, 1), line.data());
            if (status == "OL") {
                f.overload = true;
                return lineFrame(f);
            }
            mark(f, Part::Weight, line.sliced(9, 8), line.data());
            return takeWeight(f, line.sliced(9, 8)) ? lineFrame(f) : lineSkipped();
        },
        true);
}

/*
 * Dini Argeo standard string, as in the 3590E technical manual §5.4 "Transmission protocols, STANDARD"
 * and the DGT4X technical manual ("Standard string"): [two-digit instrument code, only on RS485]
 * HH,KK,PPPPPPPP,UM CR LF. HH: ST stable, US unstable, OL overload, UL underload (TL: not level, taken as
 * unstable); KK: GS gross, NT net (VL, RZ are no weights); eight characters of weight with sign and
 * decimal point; two characters of unit.
 */
Step diniStandard(QByteArrayView b)
{
    return byLine(
        b, "\r\n",
        [](QByteArrayView line) {
            const char* const start = line.data();
            if (line.size() == 19 && isDigit(line[0]) && isDigit(line[1]))
                line = line.sliced(2);
            if (line.size() != 17 || line[2] != ',' || line[5] != ',' || line[14] != ',')
                return lineSkipped();
            const QByteArrayView status = line.first(2), kind = line.sliced(3, 2);
            if (status != "ST" && status != "US" && status != "OL" && status != "UL" && status != "TL")
                return lineSkipped();
            if (kind != "GS" && kind != "NT")
                return lineSkipped();
            IndicatorFrame f;
            f.net = kind == "NT";
            f.motion = status == "US" || status == "TL";
            f.overload = status == "OL";
            f.underload = status == "UL";
            f.unit = unitOf(line.sliced(15, 2));
            mark(f, Part::Status, line.first(5), start);
            const bool weighed = takeWeight(f, line.sliced(6, 8));
            if (weighed)
                mark(f, Part::Weight, line.sliced(6, 8), start);
            return weighed || f.overload || f.underload ? lineFrame(f) : lineSkipped();
        },
        true);
}

/*
 * Rinstrum auto output, as in the R320 Reference Manual V1.19 §9.4 "Auto Weight Format String" (and the
 * C530 manual §8.2): FMT_1: STX, sign (blank or "-"), seven characters of weight with decimal point
 * (leading blanks), one status letter (G gross, N net, U underload, O overload, M motion, E error), ETX.
 * FMT_2: STX, sign, weight(7), S1 (G/N/U/O/E), S2 ("M" motion or blank), S3 ("Z" or blank), S4 ("-", "1",
 * "2"), three characters of unit (blanks while the reading is not stable), ETX.
 */
Step rinstrumAuto(QByteArrayView b)
{
    if (const auto aligned = alignTo(b, STX))
        return *aligned;
    const qsizetype end = b.indexOf(ETX);
    const qsizetype restart = b.indexOf(STX, 1);
    if (restart > 0 && (end < 0 || restart < end))
        return skip(restart);
    if (end < 0)
        return b.size() > 17 ? skip(1) : needMore();
    const QByteArrayView content = b.sliced(1, end - 1);
    const qsizetype length = end + 1;
    if (content.size() != 9 && content.size() != 15)
        return skip(length);
    const char sign = content[0];
    IndicatorFrame f;
    if ((sign != ' ' && sign != '-'))
        return skip(length);
    const bool weighed = takeWeight(f, content.sliced(1, 7));
    if (weighed && sign == '-')
        f.weight = -*f.weight;
    mark(f, Part::Sign, content.first(1), b.data());
    if (weighed)
        mark(f, Part::Weight, content.sliced(1, 7), b.data());
    mark(f, Part::Status, content.sliced(8, content.size() == 15 ? 4 : 1), b.data());
    const char status = content[8];
    if (!QByteArrayView("GNUOME").contains(status) || status == 'E')
        return skip(length);
    f.net = status == 'N';
    f.underload = status == 'U';
    f.overload = status == 'O';
    f.motion = status == 'M';
    if (content.size() == 15) {
        if (status == 'M' || (content[9] != 'M' && content[9] != ' '))
            return skip(length);
        f.motion = content[9] == 'M';
        f.unit = unitOf(content.sliced(12, 3));
    }
    return weighed || f.overload || f.underload ? frameOf(length, f) : skip(length);
}

/*
 * Sartorius SBI data output, as in the Sartorius FB manual ("Data output", 16 and 22 characters) and the
 * Master series manual §5 (stability): 16 characters: sign ("+", "-" or blank), a blank (or a digit),
 * eight characters of weight with its decimal point (leading zeros blank), a blank, three characters of
 * unit (blank while the reading is not stable), CR LF. With an ID code, six characters precede it
 * ("N" net, "G"/"G#" gross; "Stat" for status codes). Special codes in the weight field: "H" overload,
 * "L" underload ("HH"/"LL" in checkweighing), "C" adjustment; "Err ###" errors.
 */
Step sartoriusSbi(QByteArrayView b)
{
    return byLine(
        b, "\r\n",
        [](QByteArrayView line) {
            const char* const start = line.data();
            IndicatorFrame f;
            if (line.size() == 20) {
                mark(f, Part::Status, line.first(6), start);
                const QByteArrayView id = line.first(6).trimmed();
                line = line.sliced(6);
                const QByteArrayView code = line.sliced(1, 9).trimmed();
                if (id == "Stat") {
                    f.overload = code == "H" || code == "HH";
                    f.underload = code == "L" || code == "LL";
                    return f.overload || f.underload ? lineFrame(f) : lineKnown();
                }
                const bool named = !id.isEmpty() && std::all_of(id.begin(), id.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '#';
                });
                if (id != "N" && id != "G" && id != "G#")
                    return named ? lineKnown() : lineSkipped();
                f.net = id == "N";
            }
            if (line.size() != 14 || line[10] != ' ')
                return lineSkipped();
            const QByteArrayView code = line.sliced(1, 9).trimmed();
            if (code == "H" || code == "HH" || code == "L" || code == "LL") {
                f.overload = code.startsWith('H');
                f.underload = code.startsWith('L');
                mark(f, Part::Status, line.sliced(1, 9), start);
                return lineFrame(f);
            }
            const char sign = line[0];
            if (sign != '+' && sign != '-' && sign != ' ')
                return lineSkipped();
            if (!takeWeight(f, line.first(10)))
                return lineSkipped();
            f.unit = unitOf(line.sliced(11, 3));
            f.motion = f.unit.isEmpty();
            mark(f, Part::Sign, line.first(1), start);
            mark(f, Part::Weight, line.sliced(1, 9), start);
            mark(f, Part::Status, line.sliced(11, 3), start);
            return lineFrame(f);
        },
        true);
}

/*
 * SMA standard scale response, as in SMA SCP-0499 "Standard Scale Serial Communication Protocol" (levels
 * 1 and 2) as given in the Fairbanks FB2550 manual, Appendix III, and the Cardinal 201 manual ("SMA
 * Continuous Output Format"): LF, status (Z centre of zero, O over capacity, U under capacity, E/I/T
 * errors with the weight dashed, e weight not displayed, blank), range digit, G/N (g/n high resolution;
 * T tare), "M" motion or blank, one reserved character, ten characters of weight, three of unit, CR.
 */
Step sma(QByteArrayView b)
{
    if (const auto aligned = alignTo(b, LF))
        return *aligned;
    if (b.size() < 20)
        return needMore();
    if (b[19] != CR)
        return skip(1);
    const char status = b[1], range = b[2], mode = b[3], motion = b[4];
    if (!QByteArrayView("ZOUEITe ").contains(status) || !isDigit(range) ||
        !QByteArrayView("GNgnT").contains(mode) || (motion != 'M' && motion != ' '))
        return skip(1);
    if (mode == 'T')
        return skip(20);
    IndicatorFrame f;
    f.net = mode == 'N' || mode == 'n';
    f.motion = motion == 'M';
    f.overload = status == 'O';
    f.underload = status == 'U';
    f.unit = unitOf(b.sliced(16, 3));
    const bool weighed = QByteArrayView("EITe").contains(status) ? false : takeWeight(f, b.sliced(6, 10));
    mark(f, Part::Status, b.sliced(1, 4), b.data());
    if (weighed)
        mark(f, Part::Weight, b.sliced(6, 10), b.data());
    return weighed || f.overload || f.underload ? frameOf(20, f) : skip(20);
}

/*
 * Cardinal SB-400 scoreboard format, as in the Cardinal 225 Installation and Technical manual
 * (8200-M698-O1 Rev B, "Continuous output formats", SB-400 Type=1) and the 200 series manual: sign ("-"
 * or blank), six digits (with the decimal point embedded when set up), two characters of unit, G/N, two
 * characters of status (OC over capacity, BZ below zero, CZ centre of zero, MO motion, ee/EE not
 * displayed, blanks), CR.
 */
Step cardinalSb400(QByteArrayView b)
{
    return byLine(
        b, "\r",
        [](QByteArrayView line) {
            const char* const start = line.data();
            if (line.startsWith(LF))
                line = line.sliced(1);
            if (line.size() != 12 && line.size() != 13)
                return lineSkipped();
            const qsizetype n = line.size();
            const char sign = line[0], mode = line[n - 3];
            const QByteArrayView status = line.sliced(n - 2);
            if ((sign != '-' && sign != ' ') || (mode != 'G' && mode != 'N'))
                return lineSkipped();
            if (status != "  " && status != "OC" && status != "BZ" && status != "CZ" && status != "MO")
                return lineSkipped();
            IndicatorFrame f;
            const QByteArrayView digits = line.sliced(1, n - 6);
            // Six digits, and seven characters only with the decimal point among them: a sign glued in front
            // of another frame's blank sign is no seventh digit.
            if (!std::all_of(digits.begin(), digits.end(),
                             [](char c) { return isDigit(c) || c == '.' || c == ' '; }) ||
                digits.contains('.') != (digits.size() == 7) || !takeWeight(f, digits))
                return lineSkipped();
            if (sign == '-')
                f.weight = -*f.weight;
            f.unit = unitOf(line.sliced(n - 5, 2));
            f.net = mode == 'N';
            f.motion = status == "MO";
            f.overload = status == "OC";
            mark(f, Part::Sign, line.first(1), start);
            mark(f, Part::Weight, digits, start);
            mark(f, Part::Status, line.sliced(n - 3, 3), start);
            return lineFrame(f);
        },
        true);
}

/*
 * NCI ECR protocol (polled with "W" CR), as in the METTLER TOLEDO DIVA service manual §6.1.1 "NCI - ECR"
 * and the Ohaus Aviator 7000 service manual (NCI ECR commands and status bits): the reply is LF, the
 * weight with its decimal point and upper-case unit, CR, LF, "S" and two to four status bytes, CR, ETX;
 * or only LF, status, CR, ETX while the weight is negative, in motion or out of capacity. Status byte 1:
 * bit 0 motion, bit 1 at zero; byte 2: bit 0 under capacity, bit 1 over capacity; byte 3: bit 2 net.
 * A weight line is at most the display's digits, a point and the unit (DIVA manual, note 1).
 * Bits 4 and 5 of every status byte are set. 7 data bits.
 */
Step nciEcr(QByteArrayView raw)
{
    QByteArray b(raw.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); ++i)
        b[i] = char(raw[i] & 0x7F);
    if (const auto aligned = alignTo(b, LF))
        return *aligned;
    // A reply is read part by part, each where the manual puts it; anything out of place (a reply cut short
    // and the next one behind it) is no reply, and the next LF is where one may start.
    constexpr qsizetype LongestLine = 16;
    const auto lineEnd = [&](qsizetype from) -> std::optional<qsizetype> {
        for (qsizetype i = from; i < b.size() && i <= from + LongestLine; ++i)
            if (b[i] == CR || b[i] == LF || b[i] == ETX)
                return b[i] == CR ? i : -1;
        if (b.size() > from + LongestLine)
            return qsizetype(-1);
        return std::nullopt;
    };
    const auto first = lineEnd(1);
    if (!first)
        return needMore();
    if (*first < 0)
        return skip(1);
    if (b.size() < *first + 2)
        return needMore();
    qsizetype statusAt = 1, statusEnd = *first;
    std::optional<QByteArrayView> weightLine;
    if (b[*first + 1] == LF) {
        weightLine = QByteArrayView(b).sliced(1, *first - 1);
        const auto second = lineEnd(*first + 2);
        if (!second)
            return needMore();
        if (*second < 0)
            return skip(1);
        statusAt = *first + 2;
        statusEnd = *second;
    } else if (b[*first + 1] != ETX) {
        return skip(1);
    }
    if (b.size() < statusEnd + 2)
        return needMore();
    if (b[statusEnd + 1] != ETX)
        return skip(1);
    const qsizetype length = statusEnd + 2;

    QByteArrayView status = QByteArrayView(b).sliced(statusAt, statusEnd - statusAt);
    if (status.startsWith('S'))
        status = status.sliced(1);
    if (status.size() < 2 || status.size() > 4 ||
        !std::all_of(status.begin(), status.end(), [](char c) { return (c & 0x30) == 0x30; }))
        return skip(1);
    IndicatorFrame f;
    mark(f, Part::Status, status, b.data());
    f.motion = status[0] & 0x01;
    const bool atZero = status[0] & 0x02;
    f.underload = status[1] & 0x01;
    f.overload = status[1] & 0x02;
    f.net = status.size() > 2 && (status[2] & 0x04);
    if (!weightLine) {
        // At zero the weight is known to be zero, in motion or not; otherwise a status alone holds none.
        if (atZero && !f.overload && !f.underload)
            f.weight = 0.0;
        return frameOf(length, f);
    }
    // The weight comes only at rest and within capacity, and reads zero when the status says it is at zero:
    // a weight line beside any other status was glued to a reply it does not belong to.
    if (f.motion || f.overload || f.underload)
        return skip(1);
    QByteArrayView weight = *weightLine;
    qsizetype letters = weight.size();
    while (letters > 0 && QChar::isLetter(uchar(weight[letters - 1])))
        --letters;
    f.unit = unitOf(weight.sliced(letters));
    weight = weight.first(letters);
    if (!allDigitsOrPoint(weight) || !takeWeight(f, weight) || (atZero && *f.weight != 0))
        return skip(1);
    mark(f, Part::Weight, weight, b.data());
    return frameOf(length, f);
}

} // namespace ProtocolFormats
