#pragma once

#include <QString>

class QTextStream;

/** The journal's command-line jobs. Exit codes: 0 clean or valid, 1 findings or invalid, 2 wrong arguments.
 */
namespace VerifyCommand {

/** weight --folder DIR --verify [--from T --to T]: one line per note and finding, then the summary. */
int verify(const QString& folder, const QString& from, const QString& to, QTextStream& out, QTextStream& err);
/** weight [--folder DIR] --verify-ticket TEXT: one line per check; 0 when the ticket holds. */
int verifyTicket(const QString& folder, const QString& text, QTextStream& out, QTextStream& err);

} // namespace VerifyCommand
