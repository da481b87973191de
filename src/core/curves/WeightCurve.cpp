/*
 * Gives WeightCurve its peak and mark lookups, and implements the curve's binary format. encode()
 * writes a format byte, a flags byte, the start, and then the readings as time and weight deltas,
 * followed by the marks. decode() walks the same layout with Reader, a cursor over the bytes. It
 * checks every value and rejects trailing bytes, so only a whole curve decodes. toText() and
 * fromText() wrap this in base64 for the text column.
 */
#include "core/curves/WeightCurve.h"

#include <algorithm>

qint32 WeightCurve::peakKg() const
{
    // Starting at 0 makes an empty curve, or one of only negative readings, report 0.
    qint32 peak = 0;
    for (const CurveReading& r : readings)
        peak = std::max(peak, r.kg);
    return peak;
}

std::optional<CurveMark> WeightCurve::mark(CurveMark::Kind kind) const
{
    // The scan runs from the back, so the last mark of the kind wins.
    for (auto it = marks.crbegin(); it != marks.crend(); ++it)
        if (it->kind == kind)
            return *it;
    return std::nullopt;
}

namespace CurveCodec {
namespace {

constexpr char Format = 1;

void putUnsigned(QByteArray& out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

void putSigned(QByteArray& out, qint64 value)
{
    // Zig-zag coding maps 0, -1, 1, -2 to 0, 1, 2, 3, so small magnitudes of either sign take one
    // byte.
    putUnsigned(out, (quint64(value) << 1) ^ quint64(value >> 63));
}

class Reader
{
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos == m_bytes.size(); }
    std::optional<quint8> byte()
    {
        if (m_pos >= m_bytes.size())
            return std::nullopt;
        return quint8(m_bytes[m_pos++]);
    }
    std::optional<quint64> unsignedValue()
    {
        quint64 value = 0;
        // At most ten bytes are read. A tenth byte that still has its high bit set is rejected.
        for (int shift = 0; shift < 64; shift += 7) {
            const std::optional<quint8> b = byte();
            if (!b)
                return std::nullopt;
            value |= quint64(*b & 0x7f) << shift;
            if (!(*b & 0x80))
                return value;
        }
        return std::nullopt;
    }
    std::optional<qint64> signedValue()
    {
        const std::optional<quint64> z = unsignedValue();
        if (!z)
            return std::nullopt;
        // For example, 3 decodes as 1 XOR -1, which is -2.
        return qint64(*z >> 1) ^ -qint64(*z & 1);
    }

private:
    // This holds a reference, so the bytes must outlive the Reader.
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

bool fitsInt32(qint64 v)
{
    return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
}

} // namespace

QByteArray encode(const WeightCurve& curve)
{
    QByteArray out;
    out.reserve(16 + curve.readings.size() * 2 + curve.marks.size() * 6);
    out.append(Format);
    out.append(char(curve.motionReported ? 1 : 0));
    // A start before the epoch is stored as 0.
    putUnsigned(out, quint64(std::max<qint64>(0, curve.start.toMSecsSinceEpoch())));
    putUnsigned(out, quint64(curve.readings.size()));
    qint32 ms = 0;
    qint32 kg = 0;
    for (const CurveReading& r : curve.readings) {
        // Times that go backwards are clamped to a zero delta. For example, readings at 0, 100, 80
        // and 150 ms decode as 0, 100, 100 and 150.
        putUnsigned(out, quint64(std::max(0, r.ms - ms)));
        // For example, a rise of 3 kg in motion is stored as 7.
        putSigned(out, (qint64(r.kg) - kg) * 2 + (r.motion ? 1 : 0));
        ms = std::max(ms, r.ms);
        kg = r.kg;
    }
    putUnsigned(out, quint64(curve.marks.size()));
    for (const CurveMark& m : curve.marks) {
        out.append(char(m.kind));
        putUnsigned(out, quint64(std::max(0, m.ms)));
        putSigned(out, m.kg);
    }
    return out;
}

std::optional<WeightCurve> decode(const QByteArray& bytes)
{
    Reader in(bytes);
    const auto format = in.byte();
    const auto flags = in.byte();
    const auto start = in.unsignedValue();
    const auto count = in.unsignedValue();
    // Each reading takes at least two bytes, so a count larger than the byte size cannot be whole.
    // Rejecting it also bounds the reserve below.
    if (!format || *format != Format || !flags || !start || !count || *count > quint64(bytes.size()))
        return std::nullopt;
    WeightCurve curve;
    curve.motionReported = *flags & 1;
    curve.start = QDateTime::fromMSecsSinceEpoch(qint64(*start));
    curve.readings.reserve(qsizetype(*count));
    qint64 ms = 0;
    qint64 kg = 0;
    for (quint64 i = 0; i < *count; ++i) {
        const auto dt = in.unsignedValue();
        const auto dk = in.signedValue();
        if (!dt || !dk)
            return std::nullopt;
        ms += qint64(*dt);
        // The motion bit is the low bit of the doubled difference, whatever its sign.
        const bool motion = (*dk & 1) != 0;
        // For example, 7 gives motion and +3, and -5 gives motion and -3.
        kg += (*dk - (motion ? 1 : 0)) / 2;
        // Running totals beyond qint32 are rejected rather than truncated.
        if (!fitsInt32(ms) || !fitsInt32(kg))
            return std::nullopt;
        curve.readings.append({qint32(ms), qint32(kg), motion});
    }
    const auto marks = in.unsignedValue();
    if (!marks || *marks > quint64(bytes.size()))
        return std::nullopt;
    for (quint64 i = 0; i < *marks; ++i) {
        const auto kind = in.byte();
        const auto at = in.unsignedValue();
        const auto markKg = in.signedValue();
        // Only the kinds 1 and 2 of CurveMark::Kind are accepted.
        if (!kind || (*kind != 1 && *kind != 2) || !at || !markKg || !fitsInt32(qint64(*at)) ||
            !fitsInt32(*markKg))
            return std::nullopt;
        curve.marks.append({CurveMark::Kind(*kind), qint32(*at), qint32(*markKg)});
    }
    // Trailing bytes make the whole input invalid.
    if (!in.atEnd())
        return std::nullopt;
    return curve;
}

QString toText(const WeightCurve& curve)
{
    return QString::fromLatin1(encode(curve).toBase64());
}

std::optional<WeightCurve> fromText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decode(*decoded);
}

} // namespace CurveCodec
