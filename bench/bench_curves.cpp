// Weight curves: what a day of loads stores, what the detectors cost per load, and drawing a long
// curve. Each figure is reported beside the raw readings' size as a text of "ms<TAB>kg<TAB>motion".

#include "CurveShapes.h"
#include "core/curves/CurveRecorder.h"
#include "core/curves/Detectors.h"
#include "gui/curves/CurveView.h"

#include <QApplication>
#include <QLineSeries>
#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

/** Loads of one to four minutes at ten readings a second, honest and cheating. */
WeightCurve dayLoad(int i)
{
    static const QStringList shapes{
        u"on 30000 30; swing 300 5; hold 30000 60; on 1500 25"_s,
        u"on 18000 20; hold 18000 30; off 75; hold 17925 20; on 1500 20"_s,
        u"on 25000 25; hold 25000 20; hold 25400 20; on 1500 20"_s,
        u"on 14000 30; creep 14600 120; on 1500 30"_s,
    };
    return curveOf(shapes[i % shapes.size()]);
}

qsizetype rawSize(const WeightCurve& curve)
{
    qsizetype bytes = 0;
    for (const CurveReading& r : curve.readings)
        bytes += QByteArray::number(r.ms).size() + QByteArray::number(r.kg).size() + 4;
    return bytes;
}

void dayOfCurves(benchmark::State& state)
{
    QList<WeightCurve> curves;
    for (int i = 0; i < 2000; ++i)
        curves.append(dayLoad(i));
    qsizetype stored = 0, raw = 0, readings = 0;
    for (auto _ : state) {
        stored = 0;
        for (const WeightCurve& c : curves)
            stored += CurveCodec::toText(c).size();
    }
    for (const WeightCurve& c : curves) {
        raw += rawSize(c);
        readings += c.readings.size();
    }
    state.counters["stored_MB"] = stored / 1e6;
    state.counters["raw_text_MB"] = raw / 1e6;
    state.counters["readings"] = double(readings);
}
BENCHMARK(dayOfCurves)->Unit(benchmark::kMillisecond);

/**
 * The same load as an indicator streams it: every reading repeated `times` over at equal steps (a
 * continuous indicator at 9600 baud sends 50 to 80 frames a second, not ten).
 */
WeightCurve denser(const WeightCurve& curve, int times)
{
    WeightCurve out = curve;
    out.readings.clear();
    for (const CurveReading& r : curve.readings)
        for (int i = 0; i < times; ++i)
            out.readings.append({r.ms + i * 100 / times, r.kg, r.motion});
    return out;
}

/**
 * What the three detectors of the curve cost for one load: shape, with or without the indicator's motion
 * flag (without, the readings' lamp rule stands in), at ten or eighty readings a second. The label
 * names the flags found.
 */
void detectorsPerLoad(benchmark::State& state)
{
    const bool motionFlag = state.range(1) != 0;
    WeightCurve curve = dayLoad(int(state.range(0)));
    if (!motionFlag) {
        curve.motionReported = false;
        for (CurveReading& r : curve.readings)
            r.motion = false;
    }
    curve = denser(curve, int(state.range(2)));
    const CheatSettings settings;
    QList<Finding> found;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = Detectors::onCurve(curve, settings));
    state.counters["readings"] = double(curve.readings.size());
    state.counters["ns_per_reading"] =
        benchmark::Counter(double(curve.readings.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const QString flags = Detectors::flagText(found);
    state.SetLabel((flags.isEmpty() ? u"honest"_s : flags).toStdString());
}
BENCHMARK(detectorsPerLoad)
    ->ArgNames({"shape", "motion_flag", "per_100ms"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {1, 8}})
    ->Unit(benchmark::kMicrosecond);

void detectorsOnTheLongestLoad(benchmark::State& state)
{
    // The recorder keeps at most its maximum of readings: the dearest load there is.
    WeightCurve curve = denser(curveOf(u"on 30000 60; wind 20 300; hold 30000 60; on 1500 30"_s, false), 8);
    curve.readings.resize(std::min(curve.readings.size(), CurveRecorder::MaxReadings));
    const CheatSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(Detectors::onCurve(curve, settings));
    state.counters["readings"] = double(curve.readings.size());
}
BENCHMARK(detectorsOnTheLongestLoad)->Unit(benchmark::kMillisecond);

void drawCurve(benchmark::State& state)
{
    // Five minutes at ten readings a second: 3,000 readings.
    const WeightCurve curve = curveOf(u"on 30000 60; swing 300 20; hold 30000 160; on 1500 60"_s);
    const CheatSettings settings;
    const QList<Finding> findings = Detectors::onCurve(curve, settings);
    CurveView view;
    view.resize(900, 400);
    for (auto _ : state) {
        view.showCurve(curve, settings, findings);
        benchmark::DoNotOptimize(view.grab());
    }
    // The line is thinned to the plot's pixel columns: what is drawn beside what was read.
    qsizetype drawn = 0;
    for (QAbstractSeries* series : view.chart()->series())
        if (series->name() == u"重量"_s)
            drawn = static_cast<QLineSeries*>(series)->count();
    state.counters["readings"] = double(curve.readings.size());
    state.counters["points_drawn"] = double(drawn);
    state.counters["raw_text_KB"] = rawSize(curve) / 1e3;
}
BENCHMARK(drawCurve)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
