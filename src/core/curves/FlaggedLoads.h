#pragma once

#include "core/curves/CurveStore.h"
#include "core/curves/Detectors.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class DataModule;
class Dialect;

/** A black box load the detectors flagged, with its review. */
struct FlaggedLoad
{
    qlonglong id = 0;
    QDateTime time;
    double weight = 0;
    /** The detectors' fixed names, comma-separated, and their figures. */
    QString flags;
    QString details;
    /** The 编号 of the record saved while the load stood on the scale; empty for none. */
    QString record;
    QString reviewer;
    QDateTime reviewedAt;
    QString reviewNote;
    /** The plate of that record; empty without one. */
    QString plate;
    /** The weight F2 saved during the load (its curve's mark); none when nothing was saved. */
    std::optional<double> savedWeight;

    bool reviewed() const { return !reviewer.isEmpty(); }
};

/**
 * The flagged loads of the black box (a non-empty 异常), their review by an administrator, and which
 * weighing records they flag. Failures throw DbError.
 */
namespace FlaggedLoads {

/** The log action and journal event of a review. */
inline const QString ReviewAction = QStringLiteral("异常复核");
inline const QString EmptyNoteMessage = QStringLiteral("请填写复核说明。");
inline const QString NotFoundMessage = QStringLiteral("这次过磅已不在黑匣子数据中。");

struct Filter
{
    QDateTime from;
    QDateTime to;
    bool unreviewedOnly = false;
    /** One detector's fixed name; empty for all. */
    QString detector;
};

/** The flagged loads left in [from, to] that pass the filter, newest first. */
QList<FlaggedLoad> list(DataModule& dm, const Filter& filter);

/** How often each detector flagged loads of one day or one plate. */
struct Tally
{
    /** The day ("yyyy-MM-dd") or the plate; NoPlate for loads saved as no record. */
    QString key;
    /** Flagged loads; a load that two detectors flagged counts once here and once for each of them. */
    int loads = 0;
    QHash<QString, int> byDetector;
};
inline const QString NoPlate = QStringLiteral("（未保存）");

/** The flagged loads in `filter` counted by the day they left, oldest day first. */
QList<Tally> tallyByDay(DataModule& dm, const Filter& filter);
/**
 * The flagged loads in `filter` counted by the plate of their record: the plates flagged most often
 * first (cheating is a habit), then by plate; loads without a record last, under NoPlate.
 */
QList<Tally> tallyByPlate(DataModule& dm, const Filter& filter);

/** A load as the black-box grid lists it: when it stood on the scale and its peak weight. */
struct GridLoad
{
    QDateTime time;
    double weight = 0;
};

/**
 * The note of every listed load that was flagged, by its index in `loads`: "异常称重：labels（details）".
 * A flagged load is a listed one when both have the same second and the same weight to two decimals,
 * as the curve of a listed load is found. Reads the flagged loads of the list's time range once.
 */
QHash<int, QString> notesOf(DataModule& dm, const QList<GridLoad>& loads);

/** The load's stored curve and figures; no value when it keeps no curve (or is gone). */
std::optional<StoredLoad> load(DataModule& dm, qlonglong id);

/** The loads that belong to record `number`, oldest first (its first and second weighing). */
QList<StoredLoad> loadsOfRecord(DataModule& dm, qlonglong number);

/**
 * Marks the load reviewed by `reviewer` at `at` with `note`, and writes the log entry and the journal entry,
 * together: when one fails none happens. Throws DbError for an empty note or a load that is gone.
 */
void markReviewed(DataModule& dm, qlonglong id, const QString& reviewer, const QString& note,
                  const QDateTime& at);

/**
 * Journals the findings of a weighing as record `number` was saved (event Journal::Flagged, the
 * detectors in the operator's words and their figures), so that the ticket's seal, which stands on the
 * record's newest entry, carries them. Nothing for no findings. Throws DbError.
 */
void markRecord(DataModule& dm, qlonglong number, const QString& operatorName,
                const QList<Finding>& findings);

/** Of the records `numbers`, those a flagged load belongs to, with the flags' details. */
QHash<qlonglong, QString> flaggedRecords(DataModule& dm, const QList<qlonglong>& numbers);

/** The record's fields (name, shown value) in the table's order; empty when it does not exist. */
QList<std::pair<QString, QString>> recordFields(DataModule& dm, qlonglong number);

/** A condition on the weighing table (its 编号 column) that holds for the records of flagged loads. */
QString flaggedRecordCondition(const Dialect& dialect);

} // namespace FlaggedLoads
