#pragma once

#include "core/lane/VehicleRegister.h"
#include "core/orders/DispatchOrders.h"

#include <QDateTime>
#include <QString>
#include <optional>

class DataModule;

/** What identified a vehicle at the entry: the plate the camera read, the card it showed, or both. */
struct LaneIdentity
{
    QString plate;
    QString card;
};

/** Whether the lane lets an identified vehicle onto the scale, and what it weighs for. */
struct LaneAdmission
{
    /** The vehicle's plate: the camera's, or the register's for a card alone. */
    QString plate;
    /** Why the vehicle is refused; empty when it is admitted. */
    QString refusal;
    std::optional<RegisteredVehicle> vehicle;
    std::optional<DispatchOrder> order;

    bool admitted() const { return refusal.isEmpty(); }
};

/** The checks at the entry: the vehicle register, the blocked vehicles and the open dispatch orders. */
namespace LaneCheck {

inline const QString UnknownVehicle = QStringLiteral("未登记车辆");
inline const QString UnknownCard = QStringLiteral("未登记的卡");
inline const QString Blocked = QStringLiteral("禁止通行车辆");
inline const QString CardMismatch = QStringLiteral("车牌与卡不符");

/**
 * A vehicle is admitted when the register knows it (by plate or card) and does not block it, or when an
 * open dispatch order names its plate. With both a plate and a card the card's vehicle must carry that
 * plate (letter case ignored). Throws DbError.
 */
LaneAdmission admit(DataModule& dm, const LaneIdentity& identity, const QDateTime& now);

} // namespace LaneCheck
