#include "core/jobs/LaneCommand.h"

#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/jobs/CommandJob.h"
#include "core/lane/Lane.h"
#include "core/lane/devices/LaneDeviceFactory.h"
#include "core/platform/TicketPrinter.h"
#include "core/push/WebhookSender.h"
#include "core/weighing/IndicatorReader.h"

#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace LaneCommand {

int run(const QString& folder, double seconds, const PrinterMaker& makePrinter, QTextStream& out,
        QTextStream& err)
{
    return CommandJob::run(
        [&] {
            CommandJob::HeadlessScale scale(folder, u"无人值守"_s, err);
            DataModule& dm = scale.dm;

            QObject owner;
            const LaneDeviceSet devices =
                makeLaneDevices(LaneDeviceSettings::read(IniFile(dm.iniPath())), &owner, operationLog(dm));
            const std::unique_ptr<TicketPrinter> printer = makePrinter(dm);
            Lane lane(dm, scale.clock, *printer, devices, *scale.reader);
            QObject::connect(&lane, &Lane::vehicleFinished,
                             [&](const LaneOutcome& outcome) { out << outcome.line() << Qt::endl; });
            const std::unique_ptr<WebhookSender> pushes = WebhookSender::startFor(dm);
            if (!lane.start())
                throw CommandJob::Refusal{CommandJob::Failed, lane.lastError()};

            CommandJob::runUntilStopped(seconds);
            lane.stop();
            return 0;
        },
        err);
}

} // namespace LaneCommand
