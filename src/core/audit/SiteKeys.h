#pragma once

#include <QString>

class DataModule;

/** Making a new site key from a window: the key and its entry in the operation log. */
namespace SiteKeys {

inline const QString LogAction = QStringLiteral("建立新密钥");

/**
 * Makes a new site key (Journal::makeNewKey) and writes the LogTab entry naming its key file, in one
 * transaction: when the log entry cannot be written, the key is not registered either. Throws DbError
 * or FileError.
 */
void makeNew(DataModule& dm, const QString& operatorName);

} // namespace SiteKeys
