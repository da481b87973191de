/*
 * Runs the headless lane inside CommandJob::run. It opens the folder as a headless scale and
 * refuses when the settings name no device. It then builds the devices, the printer, the lane and
 * the webhook sender, and starts the lane. It waits up to three seconds for the indicator and
 * every fitted device to answer, reports on `err` what is left out or silent, and keeps the event
 * loop running until stopped or timed out. Every object is a local of the lambda, so each lives
 * exactly as long as the run and the lane is stopped before any of them is destroyed.
 */
#include "core/jobs/LaneCommand.h"

#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/jobs/CommandJob.h"
#include "core/lane/Lane.h"
#include "core/lane/devices/LaneDeviceFactory.h"
#include "core/platform/TicketPrinter.h"
#include "core/push/WebhookSender.h"
#include "core/weighing/IndicatorReader.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

/** How long the lane's devices may take to answer before they are reported as silent. */
constexpr int DeviceWaitMs = 3000;

/** Runs the event loop until every fitted device answers, or for at most `ms`. */
void waitForDevices(const LaneDeviceSet& devices, const IndicatorReader& reader, int ms)
{
    // A device the settings do not fit is null in the set. The check below counts a null as
    // answered, so a lane without, say, an LED screen waits only for the devices it has.
    const QList<LaneDevice*> all{devices.camera, devices.cardReader, devices.relays, devices.led};
    const auto answered = [&] {
        return reader.hasReading() && std::all_of(all.begin(), all.end(), [](const LaneDevice* d) {
                   return d == nullptr || d->isConnected();
               });
    };
    // The 50 ms timer polls both the answers and the deadline, so the wait ends even if a device
    // never connects. Example: with ms 3000 and the camera silent, the loop quits at the first
    // tick after 3 s. The check before exec skips the loop entirely when everything has already
    // answered.
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (answered() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(50);
    if (!answered())
        loop.exec();
}

/**
 * Tells on standard error which of the lane's devices the settings leave out, and which do not answer yet:
 * the lane waits for them, but whoever started it should know why nothing moves.
 */
void reportDevices(const LaneDeviceSet& devices, const QStringList& configured, const IndicatorReader& reader,
                   QTextStream& err)
{
    const QList<std::pair<QString, LaneDevice*>> all{{u"车牌相机"_s, devices.camera},
                                                     {u"读卡器"_s, devices.cardReader},
                                                     {u"继电器板"_s, devices.relays},
                                                     {u"LED屏"_s, devices.led}};
    // A null device prints only the "not configured" line. A fitted device missing from
    // `configured` runs on default settings. Any fitted device that has not connected also prints
    // a no-answer line with its last error.
    for (const auto& [name, device] : all) {
        if (device == nullptr)
            err << u"weight: %1未配置"_s.arg(name) << Qt::endl;
        else if (!configured.contains(name))
            err << u"weight: %1未配置，按默认设置运行"_s.arg(name) << Qt::endl;
        if (device != nullptr && !device->isConnected())
            err << u"weight: %1无应答：%2"_s.arg(name, device->lastError()) << Qt::endl;
    }
    if (!reader.hasReading())
        err << u"weight: 称重仪表无数据"_s << Qt::endl;
}

} // namespace

namespace LaneCommand {

int run(const QString& folder, double seconds, const PrinterMaker& makePrinter, QTextStream& out,
        QTextStream& err)
{
    return CommandJob::run(
        [&] {
            CommandJob::HeadlessScale scale(folder, u"无人值守"_s, err);
            DataModule& dm = scale.dm;

            // An empty list refuses with exit code Failed before any device is made or opened.
            const QStringList configured = LaneDeviceSettings::configuredDevices(IniFile(dm.iniPath()));
            if (configured.isEmpty())
                throw CommandJob::Refusal{CommandJob::Failed,
                                          u"车道没有配置任何设备（Option.ini 的 [无人值守]），无法启动"_s};
            // Declared before the devices, printer and lane, so it is destroyed after them: locals
            // go in reverse order, the lane first and the owner of the devices last.
            QObject owner;
            const LaneDeviceSet devices =
                makeLaneDevices(LaneDeviceSettings::read(IniFile(dm.iniPath())), &owner, operationLog(dm));
            const std::unique_ptr<TicketPrinter> printer = makePrinter(dm);
            Lane lane(dm, scale.clock, *printer, devices, *scale.reader);
            // Prints one outcome line on `out` for each vehicle that leaves the cycle.
            QObject::connect(&lane, &Lane::vehicleFinished,
                             [&](const LaneOutcome& outcome) { out << outcome.line() << Qt::endl; });
            // Held in a local so the pushes run for as long as the lane does.
            const std::unique_ptr<WebhookSender> pushes = WebhookSender::startFor(dm);
            if (!lane.start())
                throw CommandJob::Refusal{CommandJob::Failed, lane.lastError()};
            // The report comes after the wait, so a device that is still connecting is not named
            // as silent. The lane keeps running whatever the report says.
            waitForDevices(devices, *scale.reader, DeviceWaitMs);
            reportDevices(devices, configured, *scale.reader, err);

            // A `seconds` of 0 or below runs until a signal arrives. The lane is then stopped
            // explicitly, before the locals are destroyed.
            CommandJob::runUntilStopped(seconds);
            lane.stop();
            return 0;
        },
        err);
}

} // namespace LaneCommand
