/*
 * Decides which detector findings stop a save. At the lane every finding stops it. At the station
 * only jumps and unsettled weights stop it, and only when blockSave is set. An administrator's
 * password releases a blocked save and logs the administrator's name.
 */
#include "core/weighing/BlockedSave.h"

#include "core/audit/UserStore.h"
#include "core/curves/CheatSettings.h"
#include "core/data/DataModule.h"

namespace BlockedSave {

QList<Finding> blocking(const QList<Finding>& findings, const CheatSettings& settings, Place place)
{
    if (place == Place::Lane)
        return findings;
    if (!settings.blockSave)
        return {};
    QList<Finding> out = findings;
    // Keeps only Jump and Unstable findings; any other detector's finding is dropped.
    out.removeIf(
        [](const Finding& f) { return f.detector != Detectors::Jump && f.detector != Detectors::Unstable; });
    return out;
}

bool releasable(Place place)
{
    return place == Place::Station;
}

std::optional<QString> release(DataModule& dm, const QString& password, const QString& detail)
{
    const std::optional<QString> admin = UserStore::administratorWithPassword(dm.weightdatabase(), password);
    if (admin)
        dm.WriteLog(*admin, ReleasedAction, detail);
    return admin;
}

} // namespace BlockedSave
