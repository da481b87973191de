// The unattended lane on the simulators: a well-parked truck known by its plate, then one known by its
// card, with the site's 5 s settle and realistic barrier and driving times. Reports each step of the cycle
// from the plate to the green light, and how long the program takes to react to a device event (a plate,
// a card, the scale clearing), all read from lane-sim's clock. Run by hand: build/bench/bench_lane.
#include "LaneRig.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

/** The time of the first event line at or after `from` whose "who TAB what" starts with `prefix`. */
double when(const QStringList& lines, const QString& prefix, double from = 0)
{
    for (const QString& line : lines) {
        const double t = line.section(u'\t', 0, 0).toDouble();
        if (t >= from && line.section(u'\t', 1).startsWith(prefix))
            return t;
    }
    return -1;
}

void setMs(benchmark::State& state, const char* name, double from, double to)
{
    state.counters[name] = from >= 0 && to >= from ? (to - from) * 1000 : -1;
}

void BM_LaneCycle(benchmark::State& state)
{
    for (auto _ : state) {
        LaneRig rig;
        const bool started =
            rig.start("set drive=4 open=1.5 close=1.5 patience=60 gap=2\n"
                      "truck plate=鲁A12345 weights=32500\n"
                      "truck card=00A1B2C3 weights=31800\n",
                      {{u"鲁A12345"_s, QString(), 12500}, {u"鲁A54321"_s, u"00A1B2C3"_s, 12300}},
                      {{u"稳定时间"_s, u"5"_s},
                       {u"上磅超时"_s, u"60"_s},
                       {u"稳定超时"_s, u"30"_s},
                       {u"下磅超时"_s, u"60"_s},
                       {u"防作弊/稳定时间"_s, u"3"_s}});
        if (!started) {
            state.SkipWithError("the lane or the simulator did not start");
            return;
        }
        const QList<Outcome> outcomes = rig.finish(120);
        const QStringList& lines = rig.sim().lines();
        if (outcomes.size() != 2 || !rig.sim().faults().isEmpty()) {
            state.SkipWithError(qPrintable(u"the cycle went wrong:\n"_s + rig.account()));
            return;
        }
        const double plate = when(lines, u"camera\tentry 鲁A12345 sent"_s);
        const double entryRaised = when(lines, u"board\tentry barrier on"_s, plate);
        const double entryUp = when(lines, u"board\tentry barrier up on"_s, entryRaised);
        const double stands = when(lines, u"truck 鲁A12345\tstands"_s, entryUp);
        const double green = when(lines, u"board\tgreen light on"_s, stands);
        const double exitRaised = when(lines, u"board\texit barrier on"_s, stands);
        const double clear = when(lines, u"board\tfront beam off"_s, exitRaised);
        const double exitLowered = when(lines, u"board\texit barrier off"_s, clear);
        const double card = when(lines, u"card\t00A1B2C3"_s, clear);
        const double cardRaised = when(lines, u"board\tentry barrier on"_s, card);
        state.SetIterationTime(green - plate);
        setMs(state, "1_plate_to_entry_barrier_ms", plate, entryRaised);
        setMs(state, "2_barrier_opening_ms", entryRaised, entryUp);
        setMs(state, "3_driving_on_ms", entryUp, stands);
        setMs(state, "4_standing_to_green_ms", stands, green);
        setMs(state, "5_plate_to_green_ms", plate, green);
        setMs(state, "react_green_to_exit_barrier_ms", green, exitRaised);
        setMs(state, "react_scale_clear_to_exit_barrier_down_ms", clear, exitLowered);
        setMs(state, "react_card_to_entry_barrier_ms", card, cardRaised);
    }
}
BENCHMARK(BM_LaneCycle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
