/*
 * Decides at the entry whether an identified vehicle may go onto the scale. A card that was shown
 * must be registered, and if a plate was also read, the card's vehicle must carry that plate. A
 * blocked vehicle is refused, and then the open dispatch order for the plate is looked up.
 */
#include "core/lane/LaneCheck.h"

namespace LaneCheck {

LaneAdmission admit(DataModule& dm, const LaneIdentity& identity, const QDateTime& now)
{
    LaneAdmission a;
    a.plate = identity.plate;
    if (!identity.card.isEmpty()) {
        a.vehicle = VehicleRegister::byCard(dm, identity.card);
        if (!a.vehicle) {
            a.refusal = UnknownCard;
            return a;
        }
        if (!a.plate.isEmpty() && a.plate.compare(a.vehicle->plate, Qt::CaseInsensitive) != 0) {
            a.refusal = CardMismatch;
            return a;
        }
        a.plate = a.vehicle->plate;
    } else {
        a.vehicle = VehicleRegister::byPlate(dm, a.plate);
        if (a.vehicle)
            a.plate = a.vehicle->plate;
    }
    if (a.vehicle && a.vehicle->blocked) {
        a.refusal = Blocked;
        return a;
    }
    a.order = DispatchOrders(dm).openForPlate(a.plate, now);
    // Either a register entry or an open order is enough, so an unregistered plate with an open
    // order is admitted.
    if (!a.vehicle && !a.order)
        a.refusal = UnknownVehicle;
    return a;
}

} // namespace LaneCheck
