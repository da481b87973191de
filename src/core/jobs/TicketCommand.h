#pragma once

#include <QString>

class QTextStream;

/**
 * weight --folder DIR --ticket N --pdf OUT [--template NAME|PATH]: record N's ticket as a PDF file, with
 * the default ticket or the named template. The template's warnings go to `err`; 0 done, 1 with the cause.
 */
namespace TicketCommand {

int run(const QString& folder, const QString& record, const QString& pdf, const QString& templateName,
        QTextStream& err);

} // namespace TicketCommand
