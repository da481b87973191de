#pragma once

#include "core/data/Catalogue.h"

#include <QString>
#include <QStringList>

/** The black box table `黑匣子数据`: every load that crossed the scale, its curve, findings and review. */
namespace BlackBoxTable {

inline const QString Name = QStringLiteral("黑匣子数据");
/** The columns of a load's weight curve, the detectors' flags and figures, and its record. */
inline const QString CurveColumn = QStringLiteral("曲线");
inline const QString FlagsColumn = QStringLiteral("异常");
inline const QString FlagDetailsColumn = QStringLiteral("异常说明");
inline const QString LoadRecordColumn = QStringLiteral("记录编号");
/** The columns of the review of a flagged load: who, when, and the reviewer's note. */
inline const QString ReviewerColumn = QStringLiteral("复核人");
inline const QString ReviewedAtColumn = QStringLiteral("复核时间");
inline const QString ReviewNoteColumn = QStringLiteral("复核说明");
inline const QString LoadRecordIndexSql =
    QStringLiteral("CREATE INDEX IF NOT EXISTS ix_blackbox_record ON 黑匣子数据 (记录编号)");

TableDef table();
QStringList indexSql();

} // namespace BlackBoxTable
