#pragma once

#include "core/data/DatabaseSettings.h"

#include <QList>
#include <QPair>
#include <QString>

/**
 * Moves a program folder from its two SQLite files to a database server: every table of both
 * catalogues is copied with its numbers into an empty database in one transaction, the counts are
 * compared before it commits, and then Option.ini points at the server. The files stay as they were.
 */
namespace ServerMigration {

struct TableCount
{
    QString table;
    int rows = 0;
};

/** Throws AppError with the reason; nothing is committed on the server and Option.ini is unchanged. */
QList<TableCount> migrate(const QString& folder, const DatabaseSettings& target);

} // namespace ServerMigration
