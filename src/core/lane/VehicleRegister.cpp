/*
 * Keeps the register of vehicles the unattended lane recognises, in table 车辆登记 of the weighing
 * database. The lane looks a vehicle up by plate or card through findBy, which reads one row and
 * turns it into a RegisteredVehicle. The register window builds and edits the table through
 * table(), tables() and indexSql(), and checks a typed row with rowProblem() before it is stored.
 * fixedTareConflict() ties the register's fixed tare to the fixed tares in TareWeight from either
 * side, so a plate has one fixed tare.
 */
#include "core/lane/VehicleRegister.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/FigureText.h"
#include "core/data/Sql.h"
#include "core/data/UniqueValue.h"
#include "core/weighing/MasterData.h"

#include <QSqlDatabase>
#include <QSqlRecord>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace VehicleRegister {

namespace {

const QString KeyColumn = u"ID"_s;

// A text column of the given length, built the same way for each of the register's five text
// columns.
ColumnDef text(const QString& name, int length)
{
    return {name, ColumnKind::Text, length, {}, false};
}

// The seven columns fromRecord reads, in one order for every lookup's SELECT.
QString columnList()
{
    return QStringList{PlateColumn,    CardColumn, ProductColumn, SenderColumn,
                       ReceiverColumn, TareColumn, BlockedColumn}
        .join(u", "_s);
}

RegisteredVehicle fromRecord(const QSqlRecord& r)
{
    RegisteredVehicle v;
    // Plate and card are trimmed; LaneCheck goes on with this plate in place of the camera's, so
    // stray spaces would reach the order lookup.
    v.plate = r.value(PlateColumn).toString().trimmed();
    v.card = r.value(CardColumn).toString().trimmed();
    v.product = r.value(ProductColumn).toString();
    v.sender = r.value(SenderColumn).toString();
    v.receiver = r.value(ReceiverColumn).toString();
    // An empty cell or a zero means the vehicle is weighed twice: a zero tare would weigh the whole truck
    // as load.
    const QVariant tare = r.value(TareColumn);
    if (!tare.isNull() && tare.toDouble() > 0)
        v.fixedTare = tare.toDouble();
    // A null cell reads as false, which is also the column's default.
    v.blocked = r.value(BlockedColumn).toBool();
    return v;
}

std::optional<RegisteredVehicle> findBy(DataModule& dm, const QString& column, const QString& value)
{
    // A blank value finds nothing without touching the database, so an empty card never matches
    // the many vehicles registered without one.
    const QString wanted = value.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    const Dialect& dialect = dm.dialect();
    // Ordering by ID and limiting to one row picks the earliest registered row should several
    // match.
    const QString sql = dialect.limit(u"SELECT %1 FROM %2 WHERE %3 ORDER BY %4"_s.arg(
                                          columnList(), Table, dialect.textEquals(column), KeyColumn),
                                      1);
    QSqlQuery q = Sql::exec(dm.weightdatabase(), sql, {wanted});
    if (!q.next())
        return std::nullopt;
    return fromRecord(q.record());
}

} // namespace

// Built once on first use; it tells the master-data editor to sort, search and keep unique by
// plate, and to show the fixed tare with two decimals.
const MasterTable& table()
{
    static const MasterTable table{
        .table = Table,
        .keyColumn = KeyColumn,
        .readOnlyColumns = {},
        .orderBy = PlateColumn,
        .findColumn = PlateColumn,
        .findPrompt = u"请输入车号   ."_s,
        .addAction = u"添加车辆"_s,
        .deleteAction = u"删除车辆"_s,
        .saveAction = u"修改车辆"_s,
        .twoDecimalColumns = {TareColumn},
        .columns = {PlateColumn, CardColumn, ProductColumn, SenderColumn, ReceiverColumn, TareColumn,
                    BlockedColumn, u"登记时间"_s},
        .uniqueColumn = PlateColumn,
    };
    return table;
}

std::optional<RegisteredVehicle> byPlate(DataModule& dm, const QString& plate)
{
    return findBy(dm, PlateColumn, plate);
}

std::optional<RegisteredVehicle> byCard(DataModule& dm, const QString& card)
{
    return findBy(dm, CardColumn, card);
}

QList<TableDef> tables()
{
    return {{Table,
             Store::Weighing,
             {{KeyColumn, ColumnKind::AutoNumber, 0, {}, false},
              text(PlateColumn, 15),
              text(CardColumn, 50),
              text(ProductColumn, 50),
              text(SenderColumn, 50),
              text(ReceiverColumn, 50),
              // No default: an empty fixed tare is none.
              {TareColumn, ColumnKind::Number, 0, {}, false},
              {BlockedColumn, ColumnKind::Bool, 0, u"FALSE"_s, false},
              {u"登记时间"_s, ColumnKind::DateTime, 0, {}, true}}}};
}

// The indexes use the dialect's caseless form of each column, matching the letter-case-free
// comparisons of findBy.
QStringList indexSql(const Dialect& dialect)
{
    return {u"CREATE INDEX IF NOT EXISTS ix_vehicle_plate_nocase ON %1 (%2)"_s.arg(
                Table, dialect.caselessIndexColumn(PlateColumn)),
            u"CREATE INDEX IF NOT EXISTS ix_vehicle_card_nocase ON %1 (%2)"_s.arg(
                Table, dialect.caselessIndexColumn(CardColumn))};
}

std::optional<QString> rowProblem(const QSqlDatabase& db, const Dialect& dialect, const QVariant& plate,
                                  const QVariant& card, const QVariant& fixedTare, const QVariant& rowKey)
{
    // Checks run in this order and the first problem found is returned: plate, card, tare format,
    // negative tare, then the conflict with TareWeight.
    if (auto problem = uniqueValueProblem(db, dialect, {Table, PlateColumn, KeyColumn}, plate, rowKey))
        return problem;
    // A vehicle need not carry a card, but a card opens the lane for one vehicle only.
    if (!card.toString().trimmed().isEmpty())
        if (auto problem = uniqueValueProblem(db, dialect, {Table, CardColumn, KeyColumn}, card, rowKey))
            return problem;
    QVariant tare;
    try {
        tare = Dialect::toColumnValue(ColumnKind::Number, fixedTare.toString(), TareColumn);
    } catch (const ConversionError& e) {
        return e.text();
    }
    // A null tare (none) passes here, and so does zero, which fixedTareConflict then ignores.
    if (!tare.isNull() && tare.toDouble() < 0)
        return u"%1不能小于0"_s.arg(TareColumn);
    return fixedTareConflict(db, dialect, plate.toString(), tare, TarePlace::Register);
}

std::optional<QString> fixedTareConflict(const QSqlDatabase& db, const Dialect& dialect, const QString& plate,
                                         const QVariant& tare, TarePlace place)
{
    const QString wanted = plate.trimmed();
    bool number = false;
    const double value = tare.toString().trimmed().toDouble(&number);
    // Nothing to compare against: a blank plate, a tare that is not a number (a null tare gives an
    // empty string) or one of zero or below never conflicts; "abc" and "0" both return nullopt.
    if (wanted.isEmpty() || !number || value <= 0)
        return std::nullopt;
    const bool inRegister = place == TarePlace::Register;
    // The other place's fixed tare of the plate: a register row without one weighs the vehicle twice.
    const QString sql = inRegister
                            ? u"SELECT 皮重 FROM TareWeight WHERE %1 AND 固定存皮 = %2 ORDER BY ID"_s.arg(
                                  dialect.textEquals(u"车号"_s), dialect.trueLiteral())
                            : u"SELECT %1 FROM %2 WHERE %3 AND %1 > 0 ORDER BY %4"_s.arg(
                                  TareColumn, Table, dialect.textEquals(PlateColumn), KeyColumn);
    const QVariant other = Sql::scalar(db, dialect.limit(sql, 1), {wanted});
    // Tares within 0.005 count as equal, matching the two decimals shown: 12.50 against 12.5
    // passes, but 12.50 against 12.51 is a conflict.
    if (other.isNull() || std::abs(other.toDouble() - value) < 0.005)
        return std::nullopt;
    // The message names the place holding the other tare: 固定存皮 when editing the register, the
    // register's table name when editing TareWeight.
    const QString where = inRegister ? u"固定存皮"_s : Table;
    return u"车号 %1 在“%2”中的固定皮重是 %3，一辆车只能有一个固定皮重。请填写 %3，或者先在“%2”中修改。"_s
        .arg(wanted, where, Figures::plain(other.toDouble()));
}

} // namespace VehicleRegister
