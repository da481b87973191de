#include "core/audit/SiteKeys.h"

#include "core/data/DataModule.h"
#include "core/journal/Journal.h"

namespace SiteKeys {

void makeNew(DataModule& dm, const QString& operatorName)
{
    Journal& journal = dm.journal();
    journal.makeNewKey(dm.weightdatabase(), operatorName,
                       [&] { dm.WriteLog(operatorName, LogAction, journal.keyFile()); });
}

} // namespace SiteKeys
