#pragma once

#include "LoadScript.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

/** How the simulated indicator writes one reading. */
enum class FrameFormat {
    /** STX, sign, six digits, decimal position, two check characters (hexadecimal XOR), ETX. */
    Stx,
    /** "=" and seven characters with the lowest digit first; the receiver reverses the text. */
    Reversed,
    // The documented protocols, named as the readers name them.
    ToledoContinuous,
    YaohuaTf0,
    YaohuaEquals,
    YaohuaEqualsForward,
    YaohuaWg,
    AndStGs,
    Cas22,
    DiniStandard,
    RinstrumAuto,
    SartoriusSbi,
    Sma,
    CardinalSb400,
    NciEcr,
    Toledo8217,
};

/** A format by its name ("generic" is the STX format a new program folder reads). */
std::optional<FrameFormat> frameFormatNamed(const QString& name);
QStringList frameFormatNames();
/** One frame for a weight in kilograms (whole kilograms), gross, at rest. */
QByteArray makeFrame(FrameFormat format, double kg);
/**
 * One frame of the indicator's state: motion, overload and net as far as the format can say them
 * (the STX and reversed formats and the Yaohua ones without a status only carry the weight).
 */
QByteArray makeFrame(FrameFormat format, const LoadState& state);
/** What a polled format's reader sends to ask for a frame; empty for continuous output. */
QByteArray requestOf(FrameFormat format);
/** The model parameters that read the format, for the help text. */
QString frameFormatHelp();
