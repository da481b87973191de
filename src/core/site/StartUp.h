#pragma once

class DataModule;
class Prompter;

/**
 * Removes the work files killed backups, restores and compactions left (Maintenance::removeLeftovers),
 * then opens the data module; when a database file is missing or cannot be opened, shows the fixed message
 * and returns false (the program then ends without showing its main window).
 */
bool OpenDataModule(DataModule& dm, Prompter& prompter);
