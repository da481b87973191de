#pragma once

#include <QList>
#include <QString>
#include <utility>

/**
 * Sets keys of one section of a program folder's Option.ini, keeping every other line as it is. Section
 * and key names match without regard to letter case; keys not yet there go to the end of the section (the
 * section to the end of the file). The file keeps its encoding: UTF-8 when it starts with a byte-order mark
 * or its text is valid UTF-8, otherwise GBK, which is also how a new file is written.
 * Returns an empty string, or why the file could not be written.
 */
QString setIniKeys(const QString& file, const QString& section,
                   const QList<std::pair<QString, QString>>& keys);
