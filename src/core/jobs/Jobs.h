#pragma once

#include "core/jobs/Arguments.h"
#include "core/jobs/LaneCommand.h"

class QTextStream;

namespace Jobs {

/**
 * Runs the command-line job the arguments name (any job but the window) and returns its exit code. The
 * application the job needs (Arguments::needs) must exist. The lane prints its tickets on `makePrinter`'s.
 */
int run(const Arguments& args, const LaneCommand::PrinterMaker& makePrinter, QTextStream& out,
        QTextStream& err);

} // namespace Jobs
