#pragma once

#include <QString>

class QTextStream;

/** The API's command-line jobs. Exit codes: 0 done, 1 the folder or the server fails, 2 wrong arguments. */
namespace ServeCommand {

/**
 * weight --folder DIR --serve [--listen ADDR:PORT]: serves the API without a window until SIGTERM (or
 * SIGINT, SIGHUP); prints the address it serves at.
 */
int serve(const QString& folder, const QString& listen, QTextStream& out, QTextStream& err);
/** weight --folder DIR --api-token USER [--read-only]: prints a new token for the user, once. */
int newToken(const QString& folder, const QString& user, bool readOnly, QTextStream& out, QTextStream& err);

} // namespace ServeCommand
