#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class DataModule;
class Dialect;
class QSqlDatabase;
struct MasterTable;
struct TableDef;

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

inline const QString Table = QStringLiteral("车辆登记");
inline const QString PlateColumn = QStringLiteral("车号");
inline const QString CardColumn = QStringLiteral("卡号");
inline const QString ProductColumn = QStringLiteral("品名");
inline const QString SenderColumn = QStringLiteral("发货方");
inline const QString ReceiverColumn = QStringLiteral("收货方");
inline const QString TareColumn = QStringLiteral("固定皮重");
inline const QString BlockedColumn = QStringLiteral("禁止通行");

const MasterTable& table();
/** The vehicle of that plate (letter case ignored); none when it is not registered. Throws DbError. */
std::optional<RegisteredVehicle> byPlate(DataModule& dm, const QString& plate);
/** The vehicle that carries that card; none when no vehicle does. Throws DbError. */
std::optional<RegisteredVehicle> byCard(DataModule& dm, const QString& card);

/** The register's table, for the catalogue. */
QList<TableDef> tables();
/** Its indexes: plate and card, each without letter case, so a lookup at the lane reads one entry. */
QStringList indexSql(const Dialect& dialect);

/**
 * Why a row typed into the register cannot be stored: the plate is empty or another vehicle's, the card
 * (which may be empty) is another vehicle's, or the fixed tare is negative, not a number or another than
 * the plate's fixed tare in 固定存皮. `rowKey` is
 * the row's ID as stored, invalid for a new row. Plates and cards compare without letter case.
 * Nullopt: the row may be stored. Throws DbError.
 */
std::optional<QString> rowProblem(const QSqlDatabase& db, const Dialect& dialect, const QVariant& plate,
                                  const QVariant& card, const QVariant& fixedTare, const QVariant& rowKey);

/** Where a fixed tare is entered. */
enum class TarePlace { Register, TareTable };

/**
 * One vehicle has one fixed tare: why `tare` cannot be the fixed tare of `plate` entered at `place`,
 * because the other place (the fixed tares of `TareWeight` for the register, the register for
 * `TareWeight`) already holds another one for the plate; the text names that one. An empty or zero tare
 * (none) never conflicts. Plates compare without letter case. Throws DbError.
 */
std::optional<QString> fixedTareConflict(const QSqlDatabase& db, const Dialect& dialect, const QString& plate,
                                         const QVariant& tare, TarePlace place);

} // namespace VehicleRegister
