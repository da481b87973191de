#pragma once

#include "core/indicator/Protocols.h"

/*
 * The frame layouts of the documented protocols, one scanner each. A scanner looks at the bytes kept so
 * far and says what the first of them are: not enough yet, bytes that start no frame, a frame, or a
 * frame whose check failed. Its verdict depends on the bytes and on what the frames before it showed
 * (ScanState), never on how the bytes were cut.
 */
namespace ProtocolFormats {

enum class Verdict { NeedMore, Skip, Frame, Failed };

struct Step
{
    Verdict verdict = Verdict::NeedMore;
    /** Bytes the step accounts for (at least one unless NeedMore). */
    qsizetype consumed = 0;
    IndicatorFrame frame;
};

/**
 * What a decoder remembers between frames for a scanner that needs it: whether the indicator sends the
 * optional checksum (unknown until a frame shows it).
 */
struct ScanState
{
    std::optional<bool> checksummed;
    /** Frames in a row that ended at the next STX after checksummed ones. */
    int uncheckedInRow = 0;
};

using Scanner = Step (*)(QByteArrayView buffer, ScanState& state);

Step toledoContinuous(QByteArrayView buffer, ScanState& state);
Step toledo8217(QByteArrayView buffer);
Step yaohuaTf0(QByteArrayView buffer);
Step yaohuaEquals(QByteArrayView buffer);
Step yaohuaEqualsForward(QByteArrayView buffer);
Step yaohuaWg(QByteArrayView buffer);
Step andStGs(QByteArrayView buffer);
Step cas22(QByteArrayView buffer);
Step diniStandard(QByteArrayView buffer);
Step rinstrumAuto(QByteArrayView buffer);
Step sartoriusSbi(QByteArrayView buffer);
Step sma(QByteArrayView buffer);
Step cardinalSb400(QByteArrayView buffer);
Step nciEcr(QByteArrayView buffer);

} // namespace ProtocolFormats
