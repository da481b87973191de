#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <random>

/**
 * One line of a load script:
 *   weight KG [SECONDS]   show KG steadily (for SECONDS, default 0)
 *   drive KG SECONDS      a truck drives on or off: axle by axle in motion, settling, then exactly KG
 *   overload SECONDS      the indicator reports overload (underload SECONDS: underload)
 *   tare KG               from now on the indicator shows net weights with this tare; "gross" ends it
 * Lines that act out the cheats a weighbridge sees:
 *   remote KG [SECONDS]   a remote-controlled device: the weight steps by KG at once, with no motion shown
 *   creep KG SECONDS      a truck parked partly off: the weight creeps to KG, the indicator sees no motion
 *   stepoff KG [SECONDS]  somebody of KG steps off (negative: on): 1.5 s of motion, then the new weight
 *   moving SECONDS [KG]   the platform keeps moving ±KG (default 1 % of the weight) and never settles
 *   repeat                start again from the first line
 *   end                   stop sending and quit
 * Blank lines and text after "#" are ignored.
 */
struct LoadCommand
{
    enum class Kind {
        Weight,
        Drive,
        Overload,
        Underload,
        Tare,
        Gross,
        Repeat,
        End,
        Remote,
        Creep,
        StepOff,
        Moving
    };
    Kind kind = Kind::Weight;
    double kg = 0;
    double seconds = 0;
};

/** A command, no value for a blank or comment line; throws std::invalid_argument with the reason. */
std::optional<LoadCommand> parseLoadCommand(const QString& line);

/** What the indicator shows at one moment. */
struct LoadState
{
    /** The gross weight in whole divisions. */
    double kg = 0;
    /** The platform moves (a truck driving on or off, the swing while it settles). */
    bool motion = false;
    bool overload = false;
    bool underload = false;
    /** No value: gross; otherwise the indicator shows kg minus this tare as net. */
    std::optional<double> tare;
};

/** The weight on the scale over time, following the commands as they come. */
class LoadProfile final
{
public:
    LoadProfile(int division, unsigned seed);

    /** Adds a command; it starts when the ones before it have run, not before `now` (seconds). */
    void append(const LoadCommand& command, double now);
    /**
     * The command running at `now` stops where it is (a creep at the weight it reached), so that the next
     * command starts at once: a truck that drives away does not wait for its creep to end.
     */
    void interrupt(double now);
    /** The indicator's reading at `now` (seconds since the start, never decreasing), in whole divisions. */
    double weightAt(double now) { return stateAt(now).kg; }
    /** The indicator's state at `now` (seconds since the start, never decreasing). */
    LoadState stateAt(double now);
    /** An "end" command has been reached. */
    bool ended() const { return m_ended; }

private:
    struct Queued
    {
        LoadCommand command;
        double arrival;
    };
    void startNext(double now);
    double segmentWeight(double now);
    /** Where a command that changes the weight starts from and goes to. */
    void startWeights(const LoadCommand& command);
    bool inMotion(double now) const;

    QList<Queued> m_commands;
    qsizetype m_next = 0;
    int m_division;
    std::mt19937 m_random;
    bool m_active = false;
    LoadCommand::Kind m_kind = LoadCommand::Kind::Weight;
    double m_from = 0;
    double m_to = 0;
    /** How far a moving platform swings. */
    double m_amplitude = 0;
    double m_start = 0;
    double m_duration = 0;
    double m_lastEnd = 0;
    double m_sinceRepeat = 0;
    std::optional<double> m_tare;
    bool m_ended = false;
};
