#include "core/indicator/DataSearch.h"

#include <algorithm>

namespace {

constexpr int LongestField = 7;
constexpr int ShortestField = 5;

std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

DataSearch::Field DataSearch::start()
{
    m_state = State::Collecting;
    return Field{};
}

void DataSearch::stop()
{
    if (isRunning())
        m_state = State::Idle;
}

DataSearch::TickResult DataSearch::tick(const ReceiveLog& received)
{
    if (!isRunning() || received.lineCount() <= LinesNeeded)
        return {};
    if (m_state == State::Stepping)
        return {Tick::Step, {}};
    m_state = State::Stepping;
    return {Tick::Analyse, GuessStartChar(received.text())};
}

std::optional<DataSearch::StepResult> DataSearch::step(const QString& offsetText, const QString& countText,
                                                       const ReceiveLog& received,
                                                       const QByteArray& startChar, bool reversed)
{
    const auto offset = wholeNumber(offsetText);
    const auto count = wholeNumber(countText);
    if (!offset || !count)
        return std::nullopt;
    StepResult result;
    // Only a length that grows to exactly one past the longest wraps; a longer typed length keeps growing.
    result.field = *count == LongestField ? Field{*offset + 1, ShortestField} : Field{*offset, *count + 1};
    QByteArray text = received.text();
    if (reversed)
        std::reverse(text.begin(), text.end());
    // Positions count from 1; an absent start character counts as position 0, as an empty one does.
    const qsizetype at = startChar.isEmpty() ? 0 : text.indexOf(startChar) + 1;
    const qsizetype from = qMax<qsizetype>(1, at + result.field.offset);
    result.shown = text.mid(from - 1, result.field.count);
    if (result.field.offset > LastOffset) {
        result.ended = true;
        m_state = State::Finished;
    }
    return result;
}
