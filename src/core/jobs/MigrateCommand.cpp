/*
 * Parses the server address, copies the folder's tables through ServerMigration::migrate and
 * prints each table with its row count, tab-separated. It then prints the server the folder now
 * uses. A refusal or error thrown inside the lambda becomes CommandJob::run's message and exit
 * code.
 */
#include "core/jobs/MigrateCommand.h"

#include "core/jobs/CommandJob.h"
#include "core/site/ServerMigration.h"

#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace MigrateCommand {

int run(const QString& folder, const QString& url, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            const std::optional<DatabaseSettings> target = CommandJob::serverAddress(url);
            for (const ServerMigration::TableCount& count : ServerMigration::migrate(folder, *target))
                out << count.table << u'\t' << count.rows << Qt::endl;
            out << u"程序目录已改用数据库服务器："_s << target->describe() << Qt::endl;
            return 0;
        },
        err);
}

} // namespace MigrateCommand
