#pragma once

#include "core/indicator/ConsoleText.h"

#include <QByteArray>
#include <QString>
#include <optional>

/**
 * The test console's data search ("2.自动寻找数据"): it lets the indicator fill the receive area,
 * guesses the start character from it, then walks the weight field's offset and length over the
 * received text one step per tick, while the user watches the display for the indicator's weight and
 * stops the search when it shows. The offset and length live in the window's boxes, where the user may
 * change them between steps, so a step reads them back as text. Widget-free: the window opens and
 * closes the port, runs the tick timer and fills the boxes.
 */
class DataSearch final
{
public:
    enum class State {
        /** Never started, or stopped by the user. */
        Idle,
        /** The port is open and the receive area fills. */
        Collecting,
        /** The port is closed; each tick shows the next weight field. */
        Stepping,
        /** The walk went past the last offset. */
        Finished,
    };

    /** The receive area must hold more lines than this before the search looks at it. */
    static constexpr qsizetype LinesNeeded = 20;
    /** The highest offset the walk shows a field for; the step after it ends the search. */
    static constexpr int LastOffset = 16;

    /** A weight field: 1-based offset after the start character and length. */
    struct Field
    {
        int offset = 1;
        int count = 4;
        friend bool operator==(const Field&, const Field&) = default;
    };

    /** What one tick asks of the window. */
    enum class Tick {
        /** Too few lines yet (or the search is not running): nothing. */
        Wait,
        /** The first tick with enough lines: close the port, take startChar, then step. */
        Analyse,
        /** Show the next field. */
        Step,
    };
    struct TickResult
    {
        Tick action = Tick::Wait;
        /** With Analyse: GuessStartChar of the receive area's whole text. */
        QByteArray startChar;
    };

    /** One step of the walk. */
    struct StepResult
    {
        /** What the offset and length boxes hold now. */
        Field field;
        /** The bytes of the received text in that field, for the display as they are. */
        QByteArray shown;
        /** The walk went past LastOffset: the search is over and the user is told so. */
        bool ended = false;
    };

    State state() const { return m_state; }
    /** Collecting or stepping: the tick timer runs. */
    bool isRunning() const { return m_state == State::Collecting || m_state == State::Stepping; }

    /** Starts collecting, once the window has opened the port; returns the field the boxes start from. */
    Field start();
    /** The user stopped a running search (a finished one stays finished); it can be started afresh. */
    void stop();
    /** Advances on a tick of the search's timer with the receive area as it is. */
    TickResult tick(const ReceiveLog& received);

    /**
     * One step, by the timer or by hand ("测试"), from the offset and length texts of the boxes: the
     * length grows by one, and from 7 it goes back to 5 at the next offset. The field is cut from the
     * received text (reversed byte by byte when `reversed`) after the first occurrence of `startChar`
     * (from the text's start when it is empty or absent). No value, and nothing changes, when either
     * text is not a whole number. A step past LastOffset ends a running search.
     */
    std::optional<StepResult> step(const QString& offsetText, const QString& countText,
                                   const ReceiveLog& received, const QByteArray& startChar, bool reversed);

private:
    State m_state = State::Idle;
};
