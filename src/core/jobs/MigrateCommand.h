#pragma once

#include <QString>

class QTextStream;

/**
 * weight --folder DIR --migrate-to postgresql://…: copies the folder's SQLite data into the empty
 * database, printing every table with its number of rows, and points the folder at the server. 0 done;
 * 1 with the cause when it cannot, nothing changed; 2 for an address that is not one.
 */
namespace MigrateCommand {

int run(const QString& folder, const QString& url, QTextStream& out, QTextStream& err);

} // namespace MigrateCommand
