#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/** One reading of a load: milliseconds since the load's first reading, whole kilograms, the motion flag. */
struct CurveReading
{
    qint32 ms = 0;
    qint32 kg = 0;
    bool motion = false;

    bool operator==(const CurveReading&) const = default;
};

/** A moment the operator acted on the load: F1 took the weight, F2 saved it. */
struct CurveMark
{
    enum class Kind : quint8 { Taken = 1, Saved = 2 };
    Kind kind = Kind::Taken;
    qint32 ms = 0;
    /** The weight taken or saved, in whole kilograms. */
    qint32 kg = 0;

    bool operator==(const CurveMark&) const = default;
};

/**
 * The weight of one load over time: every reading from the first above the black box's lower limit to
 * the last before the weight fell back, with the operator's marks.
 */
struct WeightCurve
{
    QDateTime start;
    /** The indicator reports motion itself; otherwise every reading's motion flag is clear. */
    bool motionReported = false;
    QList<CurveReading> readings;
    QList<CurveMark> marks;

    qint32 peakKg() const;
    qint32 durationMs() const { return readings.isEmpty() ? 0 : readings.last().ms; }
    /** The last mark of that kind. */
    std::optional<CurveMark> mark(CurveMark::Kind kind) const;

    bool operator==(const WeightCurve&) const = default;
};

/**
 * The stored form of a curve. Readings are delta-encoded as variable-length integers (seven bits a
 * byte, high bit set on all but the last byte):
 *   byte 1                format (1)
 *   byte 2                bit 0: the indicator reports motion
 *   uvarint               start, milliseconds since the epoch (UTC)
 *   uvarint               number of readings
 *   per reading: uvarint  milliseconds since the previous reading (the first: since the start, so 0)
 *                svarint  (kilograms − previous kilograms) × 2 + motion, zig-zag coded
 *   uvarint               number of marks
 *   per mark:    byte     kind (1 F1, 2 F2), uvarint ms, svarint kilograms
 * At ten readings a second the time delta takes one byte and a settled or slowly changing weight one
 * more, so a two-minute load takes about 2.4 KB; the text column holds it in base64 (a third more).
 */
namespace CurveCodec {

QByteArray encode(const WeightCurve& curve);
/** No value for bytes that are not a whole curve of this format. */
std::optional<WeightCurve> decode(const QByteArray& bytes);
QString toText(const WeightCurve& curve);
std::optional<WeightCurve> fromText(const QString& text);

} // namespace CurveCodec
