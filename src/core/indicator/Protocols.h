#pragma once

#include "core/indicator/FrameRule.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

/*
 * The indicator protocols: one decoder per documented output format. A decoder is fed the bytes as
 * they arrive, cut anywhere, and returns every frame they complete; what it returns depends on the
 * bytes alone, never on how they were cut (the generic frame rule excepted, which cuts chunk by chunk
 * as the station always did).
 */

/** Where one part of a frame sits among the frame's bytes. */
struct FrameSpan
{
    enum class Part { Weight, Sign, Status, Check };
    Part part = Part::Weight;
    /** From the frame's first byte. */
    qsizetype from = 0;
    qsizetype length = 0;

    bool operator==(const FrameSpan&) const = default;
};

/** One complete frame as the indicator meant it. */
struct IndicatorFrame
{
    /** The weight, decimal point and sign applied; no value when the frame carries none (overload, a
     * status-only reply). */
    std::optional<double> weight;
    /** Digits after the decimal point as sent; -1 when the format does not say. */
    int decimals = -1;
    /** "kg", "t", "g", "lb" and so on as sent, lower case; empty when the frame names none. */
    QString unit;
    bool net = false;
    bool motion = false;
    bool overload = false;
    bool underload = false;
    /** A checksum in the frame held (frames whose check fails are never returned). */
    bool checked = false;
    /** The frame's bytes as received, and the parts of them the decoder read. */
    QByteArray bytes;
    QList<FrameSpan> spans;
    /** Bytes that belonged to no frame (noise, a broken or unknown frame) since the previous frame. */
    qsizetype skippedBefore = 0;

    bool operator==(const IndicatorFrame&) const = default;
};

/** A protocol's decoder; each reader keeps its own for as long as it reads one line. */
class FrameDecoder
{
public:
    virtual ~FrameDecoder() = default;
    /** The frames these bytes complete, oldest first; bytes of an unfinished frame are kept. */
    virtual QList<IndicatorFrame> feed(QByteArrayView bytes) = 0;
    /** Frames dropped because their checksum failed, since the decoder was made. */
    qsizetype failedChecks() const { return m_failedChecks; }

protected:
    qsizetype m_failedChecks = 0;
};

/** What a protocol is, apart from its decoder. */
struct ProtocolInfo
{
    QString name;
    /** The indicator as installers know it, for lists and new models ("托利多连续输出"). */
    QString title;
    /** Its frames carry the indicator's own motion flag (otherwise stability is judged from readings). */
    bool reportsMotion = false;
    /** Polled: what the reader sends to ask for a reading; empty for continuous output. */
    QByteArray request;
};

namespace Protocols {

inline const QString Generic = QStringLiteral("generic");

/** Every protocol name, generic first. */
QStringList names();
/** Every protocol, generic first. */
QList<ProtocolInfo> all();
/** The protocol of that name (exactly as listed), no value for an unknown one. */
std::optional<ProtocolInfo> find(const QString& name);
/**
 * A new decoder for the protocol; `generic` is used only by the generic protocol (the model's frame
 * parameters). Null for an unknown name.
 */
std::unique_ptr<FrameDecoder> decoder(const QString& name, const FrameParameters& generic = {});
/**
 * How often a polled protocol asks at a baud rate: a reply of about twenty characters twice over,
 * never more often than every 100 ms.
 */
int pollIntervalMs(int baudRate);

/**
 * A weight field as sent: blanks around it, an optional sign (blanks may follow it), digits with at
 * most one decimal point. The value and the digits after the point; no value for anything else.
 */
std::optional<std::pair<double, int>> weightOf(QByteArrayView field);

} // namespace Protocols
