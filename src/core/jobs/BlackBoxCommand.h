#pragma once

class QString;
class QTextStream;

/**
 * The headless black box (weight --folder DIR --black-box [--for SECONDS]): reads the selected
 * indicator, records every load with its curve and findings as the station would, and prints one line
 * per load as it is written: "yyyy-MM-dd HH:mm:ss<TAB>peak<TAB>readings<TAB>flags" (flags "-" or the
 * detectors' names). Runs until SIGTERM, SIGINT or SIGHUP, or for `seconds` when that is above 0, and returns
 * 0; refuses (exit 1, "weight: " and the port's or the folder's own error) when it cannot start.
 */
namespace BlackBoxCommand {

int run(const QString& folder, double seconds, QTextStream& out, QTextStream& err);

} // namespace BlackBoxCommand
