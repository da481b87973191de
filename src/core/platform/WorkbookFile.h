#pragma once

#include <QString>

/**
 * What can be told about a workbook file before the office program is started for it: whether it is a
 * workbook at all, and whether an office program holds it open (its lock file ".~lock.NAME#" beside it).
 */
namespace WorkbookFile {

/** The office's lock file for `path`. */
QString lockFileOf(const QString& path);

/**
 * Throws SpreadsheetError in Chinese when `path` is missing, not a workbook (neither the compound file of
 * .xls nor the zip of .xlsx/.ods), or locked by another program. A lock left behind by an office instance
 * of this program that has ended (a killed program) is removed instead.
 */
void checkUsable(const QString& path);

/**
 * The folder name prefix of the profiles of this program's office instances; the process id of the
 * program follows it, so a profile and a lock left by a process that has ended can be told apart.
 */
inline const QString ProfilePrefix = QStringLiteral("weight-office-");

/** Removes the office profiles this program's ended processes left in the temporary folder. */
void removeStaleProfiles();

} // namespace WorkbookFile
