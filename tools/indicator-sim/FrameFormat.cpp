/*
 * Turns a simulated indicator's load state into one frame of a chosen serial format, and maps
 * format names to the enum. makeFrame first reduces the state to what the display shows: whole
 * kilograms, gross or net, and the motion and range flags. It then hands that to one builder per
 * format, and the builders share small helpers for zero or blank padding and XOR checks. requestOf
 * gives the poll for the two formats that answer only when asked.
 */
#include "FrameFormat.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Name and format pairs, in the order frameFormatNames lists them. frameFormatNamed compares names
// exactly, so case matters.
const std::pair<const char*, FrameFormat> Names[] = {
    {"stx", FrameFormat::Stx},
    {"reversed", FrameFormat::Reversed},
    {"toledo-continuous", FrameFormat::ToledoContinuous},
    {"yaohua-tf0", FrameFormat::YaohuaTf0},
    {"yaohua-equals", FrameFormat::YaohuaEquals},
    {"yaohua-equals-forward", FrameFormat::YaohuaEqualsForward},
    {"yaohua-wg", FrameFormat::YaohuaWg},
    {"and-st-gs", FrameFormat::AndStGs},
    {"cas-22", FrameFormat::Cas22},
    {"dini-standard", FrameFormat::DiniStandard},
    {"rinstrum-auto", FrameFormat::RinstrumAuto},
    {"sartorius-sbi", FrameFormat::SartoriusSbi},
    {"sma", FrameFormat::Sma},
    {"cardinal-sb400", FrameFormat::CardinalSb400},
    {"nci-ecr", FrameFormat::NciEcr},
    {"toledo-8217", FrameFormat::Toledo8217},
};

/** What the display shows: the gross, or the net when a tare is set. */
struct Shown
{
    qint64 weight;
    bool net;
    bool motion;
    bool overload;
    bool underload;
};

Shown shownOf(const LoadState& s)
{
    // The tare is subtracted before rounding, and llround rounds halves away from zero: 1500.5 kg
    // gross with a 300 kg tare shows 1201, net.
    const double kg = s.tare ? s.kg - *s.tare : s.kg;
    return {std::llround(kg), s.tare.has_value(), s.motion, s.overload, s.underload};
}

/** |weight| in `width` digits with leading zeros, capped at the largest that fits. */
QByteArray digits(qint64 weight, int width)
{
    // With width 6 the largest is 999999, so -12345 becomes "012345" and 1234567 becomes "999999".
    // Writing the sign is left to the caller.
    const qint64 largest = qint64(std::pow(10, width)) - 1;
    return QByteArray::number(qMin(std::abs(weight), largest)).rightJustified(width, '0');
}

/** The signed weight right-aligned in `width` characters with leading blanks, capped to fit. */
QByteArray blanked(qint64 weight, int width)
{
    // One character is kept for a minus sign. Width 4 allows -999 to 999, so -12 becomes " -12"
    // and 5000 becomes " 999".
    const qint64 largest = qint64(std::pow(10, width - 1)) - 1;
    return QByteArray::number(std::clamp(weight, -largest, largest)).rightJustified(width, ' ');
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

QByteArray stxFrame(qint64 kg)
{
    // The check covers only the body between STX and ETX. For -1234 the body is "-0012340",
    // followed by its XOR as two hex digits.
    const QByteArray body = (kg < 0 ? "-" : "+") + digits(kg, 6) + '0';
    return '\x02' + body + hex2(xorOf(body)) + '\x03';
}

QByteArray reversedFrame(qint64 kg)
{
    // A negative weight gives up one digit to the sign before the text is reversed: 1234 sends
    // "=4321000", and -1234 sends "=432100-".
    QByteArray field = kg < 0 ? '-' + digits(kg, 6) : digits(kg, 7);
    std::reverse(field.begin(), field.end());
    return '=' + field;
}

QByteArray toledo(const Shown& s, const LoadState& state)
{
    const bool outOfRange = s.overload || s.underload;
    const char a = 0x22; // no decimal point
    // The flag bits sit over 0x30, so the byte stays printable. A moving net reading gives
    // 0x30|0x01|0x08, the character '9'.
    const char b = char(0x30 | (s.net ? 0x01 : 0) | (s.weight < 0 || s.underload ? 0x02 : 0) |
                        (outOfRange ? 0x04 : 0) | (s.motion ? 0x08 : 0));
    // The tare field is the state's tare rounded on its own; it is zero in gross mode.
    const qint64 tare = state.tare ? std::llround(*state.tare) : 0;
    QByteArray frame = QByteArray("\x02") + a + b + ' ' + digits(s.weight, 6) + digits(tare, 6) + '\r';
    int sum = 0;
    for (const char c : frame)
        sum += c;
    // Negating the sum and keeping seven bits makes the sum of all bytes, check included, a
    // multiple of 128.
    return frame + char(-sum & 0x7F);
}

QByteArray tf0(const Shown& s)
{
    return stxFrame(s.weight);
}

QByteArray yaohuaWg(const Shown& s)
{
    QByteArray body;
    // Out of range, the weight is replaced by blanks and a two-letter code. The XOR check then
    // covers whichever body was built.
    if (s.overload || s.underload)
        body = QByteArray(9, ' ') + (s.overload ? "OL" : "LO");
    else
        body = QByteArray("W") + (s.net ? 'N' : 'G') +
               (s.weight < 0 ? '-' + digits(s.weight, 5) : digits(s.weight, 6)) + " kg";
    return body + hex2(xorOf(body)) + "\r\n";
}

QByteArray header(const Shown& s, const char* overload)
{
    // The out-of-range code takes precedence over motion, so an overloaded moving scale reports
    // the overload.
    return s.overload || s.underload ? QByteArray(overload) : s.motion ? QByteArray("US") : QByteArray("ST");
}

QByteArray andStGs(const Shown& s)
{
    // Out of range, only the sign is kept (+ for overload, - for underload), with the digits
    // blanked to the same width.
    const QByteArray data = s.overload || s.underload ? (s.underload ? "-" : "+") + QByteArray(7, ' ')
                                                      : (s.weight < 0 ? "-" : "+") + digits(s.weight, 7);
    return header(s, "OL") + ',' + (s.net ? "NT" : "GS") + ',' + data + "kg\r\n";
}

QByteArray cas22(const Shown& s)
{
    // The lamp byte adds 0x40 when the reading is stable and 0x04 when it is gross, on top of the
    // fixed bits 0x80 and 0x20.
    const char lamp = char(0x80 | (s.motion ? 0 : 0x40) | 0x20 | (s.net ? 0 : 0x04));
    const QByteArray data = s.overload || s.underload ? QByteArray(8, ' ')
                            : s.weight < 0            ? '-' + digits(s.weight, 7)
                                                      : digits(s.weight, 8);
    // CAS sends no underload header; an underloaded indicator is out of range like an overloaded one.
    return header(s, "OL") + ',' + (s.net ? "NT" : "GS") + ",1" + lamp + ',' + data + " kg\r\n";
}

QByteArray dini(const Shown& s)
{
    // Overload is checked before underload, and both before motion, so the status shows exactly
    // one condition.
    const QByteArray status = s.overload ? "OL" : s.underload ? "UL" : s.motion ? "US" : "ST";
    const QByteArray data = s.overload || s.underload ? QByteArray(8, ' ') : blanked(s.weight, 8);
    return status + ',' + (s.net ? "NT" : "GS") + ',' + data + ",kg\r\n";
}

QByteArray rinstrum(const Shown& s)
{
    const bool outOfRange = s.overload || s.underload;
    const char s1 = s.overload ? 'O' : s.underload ? 'U' : s.net ? 'N' : 'G';
    // The magnitude is capped at seven digits and padded with blanks. The minus sign gets its own
    // leading position, which is blank when out of range.
    const QByteArray weight =
        outOfRange ? QByteArray(7, ' ')
                   : QByteArray::number(qMin<qint64>(std::abs(s.weight), 9999999)).rightJustified(7, ' ');
    // The unit is dropped while moving or out of range, so " kg" appears only on a stable reading
    // within range.
    return QByteArray("\x02") + (s.weight < 0 && !outOfRange ? '-' : ' ') + weight + s1 +
           (s.motion ? 'M' : ' ') + " -" + (s.motion || outOfRange ? "   " : " kg") + '\x03';
}

QByteArray sartorius(const Shown& s)
{
    // Out of range, the frame carries no weight, only H for overload or L for underload inside
    // fixed blank padding.
    if (s.overload || s.underload)
        return QByteArray("Stat  ") + QByteArray(6, ' ') + (s.overload ? 'H' : 'L') + QByteArray(7, ' ') +
               "\r\n";
    const QByteArray magnitude =
        QByteArray::number(qMin<qint64>(std::abs(s.weight), 99999999)).rightJustified(8, ' ');
    return QByteArray(s.net ? "N     " : "G#    ") + (s.weight < 0 ? '-' : '+') + ' ' + magnitude + ' ' +
           (s.motion ? "   " : "kg ") + "\r\n";
}

QByteArray sma(const Shown& s)
{
    const char status = s.overload ? 'O' : s.underload ? 'U' : ' ';
    // The weight is still sent when out of range, flagged only by the O or U status. The frame
    // opens with LF and closes with CR.
    return QByteArray("\n") + status + '1' + (s.net ? 'N' : 'G') + (s.motion ? 'M' : ' ') + ' ' +
           blanked(s.weight, 10) + "kg \r";
}

QByteArray cardinal(const Shown& s)
{
    // An underload has no status of its own here and reads as a blank status, like a stable
    // reading.
    const QByteArray status = s.overload ? "OC" : s.motion ? "MO" : "  ";
    return (s.weight < 0 ? "-" : " ") + digits(s.weight, 6) + "kg" + (s.net ? 'N' : 'G') + status + '\r';
}

QByteArray nciReply(const Shown& s)
{
    // Each status byte is 0x30 plus flag bits, and a zero weight sets 0x02 in the first. An empty,
    // stable, gross scale therefore sends "S200".
    const char first = char(0x30 | (s.motion ? 0x01 : 0) | (s.weight == 0 ? 0x02 : 0));
    const char second = char(0x30 | (s.underload ? 0x01 : 0) | (s.overload ? 0x02 : 0));
    const char third = char(0x30 | (s.net ? 0x04 : 0));
    const QByteArray status = QByteArray("S") + first + second + third + "\r\x03";
    // The weight only when it may be used: not negative, at rest, within capacity.
    if (s.weight < 0 || s.motion || s.overload || s.underload)
        return '\n' + status;
    // A usable reading of 1234 kg comes as LF, "001234.0KG", CR LF, then the status.
    return '\n' + digits(s.weight, 6) + ".0KG\r\n" + status;
}

QByteArray toledo8217Reply(const Shown& s)
{
    // The weight only at rest, within capacity and not below zero; otherwise the status byte.
    if (s.weight < 0 || s.motion || s.overload || s.underload) {
        // Bit 0x04 is set for a negative weight as well as for an underload, so a reading withheld
        // for its sign still reports why.
        const char status =
            char(0x40 | (s.motion ? 0x01 : 0) | (s.overload ? 0x02 : 0) |
                 (s.underload || s.weight < 0 ? 0x04 : 0) | (s.weight == 0 ? 0x10 : 0) | (s.net ? 0x20 : 0));
        return QByteArray("\x02?") + status + '\r';
    }
    return '\x02' + digits(s.weight, 6) + (s.net ? "N" : "") + '\r';
}

} // namespace

std::optional<FrameFormat> frameFormatNamed(const QString& name)
{
    // "generic" is an alias that is not in Names, so frameFormatNames never lists it.
    if (name == u"generic"_s)
        return FrameFormat::Stx;
    for (const auto& [n, format] : Names)
        if (name == QLatin1StringView(n))
            return format;
    return std::nullopt;
}

QStringList frameFormatNames()
{
    QStringList names;
    for (const auto& [n, format] : Names)
        names.append(QString::fromLatin1(n));
    return names;
}

QByteArray makeFrame(FrameFormat format, double kg)
{
    LoadState state;
    state.kg = kg;
    return makeFrame(format, state);
}

QByteArray makeFrame(FrameFormat format, const LoadState& state)
{
    const Shown s = shownOf(state);
    switch (format) {
    case FrameFormat::Stx:
        return stxFrame(s.weight);
    case FrameFormat::Reversed:
        return reversedFrame(s.weight);
    case FrameFormat::ToledoContinuous:
        return toledo(s, state);
    case FrameFormat::YaohuaTf0:
        return tf0(s);
    case FrameFormat::YaohuaEquals: {
        // Like the reversed format, but all seven digits stay and the sign comes last: -1234 sends
        // "=4321000-" and 1234 sends "=43210000".
        QByteArray field = digits(s.weight, 7);
        std::reverse(field.begin(), field.end());
        return '=' + field + (s.weight < 0 ? '-' : '0');
    }
    case FrameFormat::YaohuaEqualsForward:
        return QByteArray("=") + (s.weight < 0 ? '-' : '0') + digits(s.weight, 7);
    case FrameFormat::YaohuaWg:
        return yaohuaWg(s);
    case FrameFormat::AndStGs:
        return andStGs(s);
    case FrameFormat::Cas22:
        return cas22(s);
    case FrameFormat::DiniStandard:
        return dini(s);
    case FrameFormat::RinstrumAuto:
        return rinstrum(s);
    case FrameFormat::SartoriusSbi:
        return sartorius(s);
    case FrameFormat::Sma:
        return sma(s);
    case FrameFormat::CardinalSb400:
        return cardinal(s);
    case FrameFormat::NciEcr:
        return nciReply(s);
    case FrameFormat::Toledo8217:
        return toledo8217Reply(s);
    }
    return {};
}

QByteArray requestOf(FrameFormat format)
{
    // The NCI reader polls with W and CR, and the 8217 reader with a bare W. Every other format
    // sends continuously, so its request is empty.
    if (format == FrameFormat::NciEcr)
        return QByteArray("W\r");
    return format == FrameFormat::Toledo8217 ? QByteArray("W") : QByteArray();
}

QString frameFormatHelp()
{
    return u"Model parameters that read the formats (StarChar, StarWeightChar, WeightCharCount,\n"
           "StarOrderChar, OrderCharCount, OrderChar1, Direction):\n"
           "  stx       STX, 2, 6, 1, 1, \"-\", True   (the model of a new program folder)\n"
           "  reversed  \"=\", 1, 7, 0, 0, \"\", False\n"
           "Every other format is a protocol of the same name (weight-indicator --protocols); nci-ecr\n"
           "answers each \"W\" CR with one reply, toledo-8217 each \"W\".\n"_s;
}
