#pragma once

#include <QString>

class QTextStream;

/** The journal's command-line jobs. Exit codes: 0 clean or valid, 1 findings or invalid, 2 wrong arguments.
 */
namespace VerifyCommand {

/**
 * weight --folder DIR --verify [--from T --to T] [--key FINGERPRINT]: one line per note and finding, then
 * the summary. Opens the folder read-only: the check writes nothing.
 */
int verify(const QString& folder, const QString& from, const QString& to, const QString& key,
           QTextStream& out, QTextStream& err);
/** weight [--folder DIR] --verify-ticket TEXT [--key FINGERPRINT]: one line per check; 0 when it holds. */
int verifyTicket(const QString& folder, const QString& text, const QString& key, QTextStream& out,
                 QTextStream& err);

} // namespace VerifyCommand
