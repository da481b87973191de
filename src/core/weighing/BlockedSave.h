#pragma once

#include "core/curves/Detectors.h"

#include <QList>
#include <QString>
#include <optional>

class DataModule;
struct CheatSettings;

/**
 * Which of the cheat detectors' findings keep a weighing from being saved, and who may release it.
 * At the station, with 阻止保存 on, a jump or a weight that never settled stops F2 until an
 * administrator types a password; other findings only mark the record. At the unattended lane nobody
 * can vouch for the load, so every finding stops the save, whatever 阻止保存 says, and the vehicle is
 * refused.
 */
namespace BlockedSave {

enum class Place { Station, Lane };

/** The log action of a save released by an administrator. */
inline const QString ReleasedAction = QStringLiteral("异常称重放行");

/** The findings among `findings` that stop the save at `place`; empty when it may be saved. */
QList<Finding> blocking(const QList<Finding>& findings, const CheatSettings& settings, Place place);

/** Whether an administrator's password may release a blocked save at `place`. */
bool releasable(Place place);

/**
 * Releases a blocked save with the password of an administrator (a user holding 用户管理): writes the
 * 异常称重放行 log entry in the administrator's name with `detail`, and returns that name; nothing,
 * and nothing written, when the password is no administrator's. Throws DbError.
 */
std::optional<QString> release(DataModule& dm, const QString& password, const QString& detail);

} // namespace BlockedSave
