#pragma once

#include "core/data/DatabaseSettings.h"

#include <QString>
#include <optional>

/**
 * Makes a complete new program folder: both databases with every table, the default record layout and
 * its input widths, the user admin, one selected indicator model, one deduction row of no deduction,
 * Option.ini, the folders the program writes into and the files it ships (the bell sound, …).
 */
namespace ProgramFolderSetup {

struct Options
{
    /** Port of the selected indicator model; empty for the system's first serial port. */
    QString port;
    /**
     * The database server of the folder; none for the two SQLite files. An empty database receives
     * the catalogue, one that already holds it is joined as it stands.
     */
    std::optional<DatabaseSettings> database;
};

/** Returns the reason when the folder cannot be made; refuses to overwrite an existing database. */
std::optional<QString> create(const QString& folder, const Options& options = {});

/**
 * The folder the program runs on when none is given: the executable's own folder, as an installation
 * copied to a folder of its own has it; but a program installed into a prefix's `bin` folder (/usr/bin,
 * /usr/local/bin …) that holds no database keeps its data in the user's folder `home`/weight.
 */
QString defaultFolder(const QString& executableFolder, const QString& home);

} // namespace ProgramFolderSetup
