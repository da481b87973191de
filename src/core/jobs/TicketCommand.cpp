/*
 * Opens the folder and picks the template: the default ticket when no name is given, otherwise the
 * named template resolved by Tickets. It prepares record N's report, prints the template's
 * warnings to `err`, and has ReportRenderer write the PDF. A failed preparation or write refuses
 * with exit 1 and its cause.
 */
#include "core/jobs/TicketCommand.h"

#include "core/data/DataModule.h"
#include "core/jobs/CommandJob.h"
#include "core/reports/ReportRenderer.h"
#include "core/reports/Tickets.h"

#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace TicketCommand {

int run(const QString& folder, const QString& record, const QString& pdf, const QString& templateName,
        QTextStream& err)
{
    return CommandJob::run(
        [&] {
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder);
            const QString file = templateName.isEmpty() ? Tickets::defaultTicketPath(dm)
                                                        : Tickets::resolveTemplate(dm, templateName);
            const Tickets::Prepared ticket = Tickets::prepare(dm, record, file);
            // A null report means preparation failed, and `problem` carries the cause.
            if (!ticket.report)
                throw CommandJob::Refusal{CommandJob::Failed, ticket.problem};
            // Warnings do not stop the job: the PDF is still written.
            for (const QString& warning : ticket.report->warnings)
                err << u"weight: "_s << warning << Qt::endl;
            if (const auto problem = ReportRenderer::writePdf(*ticket.report, pdf))
                throw CommandJob::Refusal{CommandJob::Failed, *problem};
            return 0;
        },
        err);
}

} // namespace TicketCommand
