/*
 * Parses script lines into load commands and plays them back as a weight over time.
 * parseLoadCommand reads one line into a LoadCommand. LoadProfile queues commands with their
 * arrival times. Each stateAt call ends the running segment if its time is up, then startNext
 * starts the following ones through startWeights. The weight comes from segmentWeight, rounded to
 * the division. interrupt can cut the running segment short at its current weight.
 */
#include "LoadScript.h"

#include <QStringList>
#include <cmath>
#include <numbers>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

double number(const QString& text, const char* what)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw std::invalid_argument(std::string(what) + " is not a number: " + text.toStdString());
    return value;
}

} // namespace

std::optional<LoadCommand> parseLoadCommand(const QString& line)
{
    // Everything after the first # is a comment. A blank or comment-only line yields no command
    // rather than an error.
    const QString text = line.section(u'#', 0, 0).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    const QString verb = words[0].toLower();
    LoadCommand c;
    // Each verb accepts only its listed word counts, and any other count throws. "weight 1500" is
    // 1500 kg with time 0, and "weight 1500 2" takes two seconds.
    if (verb == u"weight"_s && (words.size() == 2 || words.size() == 3)) {
        c.kind = LoadCommand::Kind::Weight;
        c.kg = number(words[1], "the weight");
        c.seconds = words.size() == 3 ? number(words[2], "the time") : 0;
    } else if (verb == u"drive"_s && words.size() == 3) {
        c.kind = LoadCommand::Kind::Drive;
        c.kg = number(words[1], "the weight");
        c.seconds = number(words[2], "the time");
    } else if ((verb == u"overload"_s || verb == u"underload"_s) && words.size() == 2) {
        c.kind = verb == u"overload"_s ? LoadCommand::Kind::Overload : LoadCommand::Kind::Underload;
        c.seconds = number(words[1], "the time");
    } else if (verb == u"tare"_s && words.size() == 2) {
        c.kind = LoadCommand::Kind::Tare;
        c.kg = number(words[1], "the tare");
    } else if (verb == u"gross"_s && words.size() == 1) {
        c.kind = LoadCommand::Kind::Gross;
    } else if (verb == u"repeat"_s && words.size() == 1) {
        c.kind = LoadCommand::Kind::Repeat;
    } else if ((verb == u"remote"_s || verb == u"stepoff"_s) && (words.size() == 2 || words.size() == 3)) {
        c.kind = verb == u"remote"_s ? LoadCommand::Kind::Remote : LoadCommand::Kind::StepOff;
        c.kg = number(words[1], "the weight");
        c.seconds = words.size() == 3 ? number(words[2], "the time") : 0;
    } else if (verb == u"creep"_s && words.size() == 3) {
        c.kind = LoadCommand::Kind::Creep;
        c.kg = number(words[1], "the weight");
        c.seconds = number(words[2], "the time");
    } else if (verb == u"moving"_s && (words.size() == 2 || words.size() == 3)) {
        c.kind = LoadCommand::Kind::Moving;
        c.seconds = number(words[1], "the time");
        // -1 marks a missing swing, and startWeights then derives one from the weight and the
        // division.
        c.kg = words.size() == 3 ? number(words[2], "the swing") : -1;
    } else if (verb == u"end"_s && words.size() == 1) {
        c.kind = LoadCommand::Kind::End;
    } else {
        throw std::invalid_argument("not a command: " + text.toStdString());
    }
    // Only times are checked for sign; weights, tares and swings may be negative.
    if (c.seconds < 0)
        throw std::invalid_argument("a time cannot be negative: " + text.toStdString());
    return c;
}

namespace {

/** How long the platform moves while somebody climbs off or on. */
constexpr double StepOffSeconds = 1.5;

} // namespace

// Forcing the division to at least 1 keeps stateAt's rounding from dividing by zero. The seed
// makes the drive noise repeatable.
LoadProfile::LoadProfile(int division, unsigned seed) : m_division(qMax(1, division)), m_random(seed) {}

void LoadProfile::append(const LoadCommand& command, double now)
{
    m_commands.append({command, now});
}

void LoadProfile::startNext(double now)
{
    // Commands that take no time, and timed ones already over by now, are all consumed in one
    // call, so a late call catches up through several segments.
    while (!m_active && !m_ended && m_next < m_commands.size()) {
        const Queued& q = m_commands[m_next++];
        switch (q.command.kind) {
        case LoadCommand::Kind::End:
            m_ended = true;
            return;
        case LoadCommand::Kind::Repeat:
            // A pass that takes no time would repeat for ever within one instant.
            if (m_sinceRepeat > 0)
                m_next = 0;
            m_sinceRepeat = 0;
            continue;
        case LoadCommand::Kind::Tare:
            m_tare = q.command.kg;
            continue;
        case LoadCommand::Kind::Gross:
            m_tare.reset();
            continue;
        case LoadCommand::Kind::Weight:
        case LoadCommand::Kind::Drive:
        case LoadCommand::Kind::Overload:
        case LoadCommand::Kind::Underload:
        case LoadCommand::Kind::Remote:
        case LoadCommand::Kind::Creep:
        case LoadCommand::Kind::StepOff:
        case LoadCommand::Kind::Moving:
            break;
        }
        m_kind = q.command.kind;
        startWeights(q.command);
        // A segment starts when its command arrived, but never before the previous one ended and
        // never after now. With the last end at 10, an arrival at 12 starts at 12, and an arrival
        // at 8 starts at 10.
        m_start = qMax(m_lastEnd, qMin(q.arrival, now));
        m_duration = q.command.seconds + (m_kind == LoadCommand::Kind::StepOff ? StepOffSeconds : 0);
        m_sinceRepeat += m_duration;
        m_active = true;
        if (m_start + m_duration <= now) {
            m_lastEnd = m_start + m_duration;
            m_active = false;
        }
    }
}

void LoadProfile::startWeights(const LoadCommand& command)
{
    // Every segment starts from the weight the previous one ended on. Starting from 30000 kg,
    // "stepoff 80" ends at 29920 and "remote 80" at 30080.
    m_from = m_to;
    switch (command.kind) {
    case LoadCommand::Kind::Weight:
        m_from = m_to = command.kg;
        break;
    case LoadCommand::Kind::Drive:
    case LoadCommand::Kind::Creep:
        m_to = command.kg;
        break;
    case LoadCommand::Kind::Remote:
        m_to += command.kg;
        break;
    case LoadCommand::Kind::StepOff:
        m_to -= command.kg;
        break;
    case LoadCommand::Kind::Moving:
        // Without a given swing, the amplitude is the larger of 1% of the weight and two
        // divisions: 40000 kg with a division of 20 swings by 400.
        m_amplitude = command.kg >= 0 ? command.kg : qMax(0.01 * std::abs(m_to), 2.0 * m_division);
        break;
    default:
        break;
    }
}

bool LoadProfile::inMotion(double now) const
{
    if (!m_active)
        return false;
    switch (m_kind) {
    case LoadCommand::Kind::Drive:
        // The indicator sees motion until the swing has died down.
        return m_duration > 0 && (now - m_start) / m_duration < 0.85;
    case LoadCommand::Kind::StepOff:
        return now - m_start < StepOffSeconds;
    case LoadCommand::Kind::Moving:
        return true;
    default:
        return false;
    }
}

void LoadProfile::interrupt(double now)
{
    // stateAt first brings the profile up to now, so a segment that is already over is not cut. A
    // running segment is frozen at its current weight and ends now.
    stateAt(now);
    if (!m_active)
        return;
    m_to = segmentWeight(now);
    m_lastEnd = now;
    m_active = false;
}

LoadState LoadProfile::stateAt(double now)
{
    if (m_active && now >= m_start + m_duration) {
        m_lastEnd = m_start + m_duration;
        m_active = false;
    }
    startNext(now);
    LoadState state;
    const double kg = m_active ? segmentWeight(now) : m_to;
    // 1234.6 kg with a division of 20 gives round(61.73) = 62 divisions, so 1240 kg.
    state.kg = std::round(kg / m_division) * m_division;
    state.motion = inMotion(now);
    // Overload and underload last only while their segment runs. Meanwhile the weight stays at the
    // one before it.
    state.overload = m_active && m_kind == LoadCommand::Kind::Overload;
    state.underload = m_active && m_kind == LoadCommand::Kind::Underload;
    state.tare = m_tare;
    return state;
}

double LoadProfile::segmentWeight(double now)
{
    const double t = now - m_start;
    switch (m_kind) {
    case LoadCommand::Kind::Creep:
        // Creep moves in a straight line from the start weight to the target; a zero time jumps
        // there at once.
        return m_duration > 0 ? m_from + (m_to - m_from) * t / m_duration : m_to;
    case LoadCommand::Kind::StepOff:
        // Climbing down: the truck rocks between the two weights.
        return t < StepOffSeconds
                   ? (m_from + m_to) / 2 + (m_from - m_to) * std::sin(2 * std::numbers::pi * 2 * t)
                   : m_to;
    case LoadCommand::Kind::Moving:
        // Moving never settles: it swings at 1.3 cycles a second around the weight until its time
        // runs out.
        return m_to + m_amplitude * std::sin(2 * std::numbers::pi * 1.3 * t);
    default:
        break;
    }
    if (m_kind != LoadCommand::Kind::Drive || m_duration <= 0)
        return m_to;
    // u runs from 0 to 1 over the drive: the axle phase lasts until 0.55, settling until 0.85, and
    // the target holds after that.
    const double u = (now - m_start) / m_duration;
    const double span = m_to - m_from;
    if (u < 0.55) {
        // Axle by axle: each axle's share comes on over a short ramp, with the truck still moving.
        const double axles[][3] = {{0.05, 0.15, 0.25}, {0.25, 0.35, 0.6}, {0.45, 0.55, 1.0}};
        double share = 0;
        double before = 0;
        for (const auto& [from, to, total] : axles) {
            // At u = 0.3 the first axle is complete at 0.25 and the second is halfway along its
            // ramp, so the share is 0.25 + 0.35 × 0.5 = 0.425 of the span.
            if (u >= to)
                share = total;
            else if (u > from)
                share = before + (total - before) * (u - from) / (to - from);
            before = total;
            if (u < to)
                break;
        }
        std::uniform_real_distribution<double> motion(-0.008, 0.008);
        // Noise of up to 0.8% of the span is drawn from the seeded generator on every call, so the
        // weight jitters while the axles come on.
        return m_from + span * share + std::abs(span) * motion(m_random);
    }
    if (u < 0.85) {
        // The platform settles: a damped swing around the final weight.
        const double v = (u - 0.55) / 0.3;
        // v runs from 0 to 1 over the settling phase. The swing starts with zero offset from the
        // target and shrinks to under 2% of its first size by the end.
        return m_to + 0.03 * std::abs(span) * std::exp(-4 * v) * std::sin(2 * std::numbers::pi * 3 * v);
    }
    return m_to;
}
