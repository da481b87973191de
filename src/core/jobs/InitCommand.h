#pragma once

#include <QString>

class QTextStream;

/**
 * weight --init DIR [--port DEVICE] [--database postgresql://…]: makes a new program folder (and the
 * catalogue in the database). Prints the folder and returns 0; 1 with the cause on `err` when it cannot
 * be made; 2 for an address that is not one.
 */
namespace InitCommand {

int run(const QString& folder, const QString& port, const QString& database, QTextStream& out,
        QTextStream& err);

} // namespace InitCommand
