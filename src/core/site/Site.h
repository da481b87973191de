#pragma once

#include "core/data/DataModule.h"

#include <QString>
#include <memory>

/** Opening a program folder as a whole: its databases with every subsystem's schema, then its journal. */
namespace Site {

/**
 * Opens the module's databases with the site's schema (bringing an older folder up to date), then makes
 * the weighing journal and installs its entry hook: every appended entry queues its push and announces
 * the record's change to the other stations. The result as DataModule::open gives it; the reason of
 * CannotOpen in dm.lastOpenError().
 */
DataModule::OpenResult open(DataModule& dm, DataModule::OpenMode mode = DataModule::OpenMode::Existing);

/**
 * open(), and when it fails the reason in one line naming the folder as the user gave it:
 * "无法打开程序目录 FOLDER：cause". Empty when the folder is open.
 */
QString openOrExplain(DataModule& dm, const QString& folder,
                      DataModule::OpenMode mode = DataModule::OpenMode::Existing);

/**
 * A module of its own for the folder, opened on the calling thread (for a thread that answers requests
 * beside the one that opened the folder first); throws AppError with openOrExplain()'s text.
 */
std::unique_ptr<DataModule> openedModule(const QString& folder);

} // namespace Site
