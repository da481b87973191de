#pragma once

#include <QString>
#include <optional>

class DataModule;
struct MasterTable;

/** A vehicle the unattended lane knows: how it is recognised and what its weighings default to. */
struct RegisteredVehicle
{
    QString plate;
    /** The card number as the reader delivers it; empty when the vehicle carries no card. */
    QString card;
    QString product;
    QString sender;
    QString receiver;
    /** The vehicle's fixed tare in the records' unit; none when it is weighed twice. */
    std::optional<double> fixedTare;
    /** A blocked vehicle is refused at the lane. */
    bool blocked = false;
};

/** The register of vehicles, a master-data table edited like the fixed tares. */
namespace VehicleRegister {

const MasterTable& table();
/** The vehicle of that plate (letter case ignored); none when it is not registered. Throws DbError. */
std::optional<RegisteredVehicle> byPlate(DataModule& dm, const QString& plate);
/** The vehicle that carries that card; none when no vehicle does. Throws DbError. */
std::optional<RegisteredVehicle> byCard(DataModule& dm, const QString& card);

} // namespace VehicleRegister
