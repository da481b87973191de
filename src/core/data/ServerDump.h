#pragma once

#include "core/data/DatabaseCopy.h"
#include "core/data/DatabaseSettings.h"

#include <QString>

/**
 * Backups of a weighing database on a database server, in the server's own dump format (`pg_dump`
 * custom format), and their restore with `pg_restore`. A dump is written to a temporary file in the
 * target's folder, read back with `pg_restore --list`, and only then renamed over the target, as the
 * file copies of SQLite are. The tools come from the PATH, else from the PostgreSQL 15 installation.
 * Failures throw FileError with the tool's own message.
 */
namespace ServerDump {

struct Dumped
{
    QString target;
    /** Records of `weight` at the time of the dump. */
    qint64 records = 0;
};

/**
 * Usable from any thread: it opens a connection of its own for the record count. With Existing::Keep
 * a file of the target's name stays and the dump takes the first free name (DatabaseCopy::placeFile).
 */
Dumped dump(const DatabaseSettings& database, const QString& target,
            DatabaseCopy::Existing existing = DatabaseCopy::Existing::Replace);

/** True when the file begins like a dump of the server's custom format. */
bool isDump(const QString& file);
/** Throws FileError unless `pg_restore --list` reads the dump and it holds the `weight` table. */
void verify(const QString& file);

/** The schema version held in the dump; 0 when it holds none. Throws FileError. */
int schemaVersion(const QString& file);

/**
 * Puts the dump in place of the database's tables in one transaction (`pg_restore --clean
 * --single-transaction`): a failing restore leaves the database as it was.
 */
void restore(const DatabaseSettings& database, const QString& file);

/** Records of `weight`, through a connection of its own; throws FileError when the server cannot be reached.
 */
qint64 countRecords(const DatabaseSettings& database);
/** Other connections of weighing programs (application name "weight") to the database. */
int connectedPrograms(const DatabaseSettings& database);

/** Rebuilds the weighing tables compactly and refreshes the planner's statistics (`VACUUM (FULL, ANALYZE)`).
 */
QString compactStatement();

} // namespace ServerDump
