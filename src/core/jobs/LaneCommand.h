#pragma once

#include <functional>
#include <memory>

class DataModule;
class QString;
class QTextStream;
class TicketPrinter;

/**
 * The headless lane (weight --folder DIR --lane [--for SECONDS]): runs the lane the folder's settings
 * describe with the real devices and the selected indicator, printing one line per vehicle as it leaves
 * the cycle (LaneOutcome::line). Runs until SIGTERM, SIGINT or SIGHUP, or for `seconds` when that is above 0,
 * and returns 0; refuses (exit 1, "weight: " and the cause) when the folder, the indicator or a device
 * cannot start. Tickets go to `makePrinter`'s printer.
 */
namespace LaneCommand {

using PrinterMaker = std::function<std::unique_ptr<TicketPrinter>(DataModule& dm)>;

int run(const QString& folder, double seconds, const PrinterMaker& makePrinter, QTextStream& out,
        QTextStream& err);

} // namespace LaneCommand
