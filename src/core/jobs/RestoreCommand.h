#pragma once

#include <QDateTime>
#include <QString>

class QTextStream;

/**
 * weight --folder DIR --restore BACKUP: the restore program's job without a window, after removing the
 * work files killed programs left. Prints the safety copy's path and the record count, tab-separated,
 * and returns 0; on failure prints the cause to `err` and returns 1 with nothing changed.
 */
namespace RestoreCommand {

int run(const QString& folder, const QString& backup, const QDateTime& now, QTextStream& out,
        QTextStream& err);

} // namespace RestoreCommand
