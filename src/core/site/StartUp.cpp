/*
 * Startup gate: clears maintenance leftovers, opens the folder through Site::open, and turns each
 * failed result into a fixed fatal message.
 */
#include "core/site/StartUp.h"

#include "core/data/DataModule.h"
#include "core/maintenance/Maintenance.h"
#include "core/platform/Prompter.h"
#include "core/site/Site.h"

bool OpenDataModule(DataModule& dm, Prompter& prompter)
{
    // What a killed backup, restore or compaction left; the databases themselves are whole.
    Maintenance::removeLeftovers(dm.ProgramFolder());
    switch (Site::open(dm)) {
    case DataModule::OpenResult::Ok:
        return true;
    case DataModule::OpenResult::MissingFile:
        prompter.error(DataModule::MissingFileMessage, DataModule::FatalTitle);
        return false;
    case DataModule::OpenResult::CannotOpen:
        prompter.error(DataModule::CannotOpenMessage, DataModule::FatalTitle);
        return false;
    }
    // Only a result outside the three listed values reaches this line, and it counts as a failure.
    return false;
}
