#pragma once

#include <QDate>
#include <QString>

class QTextStream;

/**
 * weight --folder DIR --backup [TARGET]: the checked copy of the folder's weighing database to `target`
 * (empty: the month's file in the folder's `backup` folder). Prints the target and the record count,
 * tab-separated, and returns 0; on failure prints the cause to `err` and returns 1, the previous file of
 * that name untouched. A target that is one of the folder's databases, or a file another program has
 * open, is refused.
 */
namespace BackupCommand {

int run(const QString& folder, const QString& target, const QDate& today, QTextStream& out, QTextStream& err);

} // namespace BackupCommand
