#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

/**
 * A stored weighing record changed by hand (the query window's grid): which changes are allowed, which
 * figures follow from them, and the reason a change of the figures must carry. 净重, 扣重数 and 金额 are
 * worked out exactly as the station's save works them out (RecordFigures), so an edited record stays
 * consistent.
 */
namespace RecordRevision {

inline const QString ReasonTitle = QStringLiteral("修改原因");
inline const QString ReasonPrompt = QStringLiteral(
    "修改了重量、扣杂或单价，净重和金额将重新计算。\n请输入修改原因（不填写则不保存这次修改）：");
inline const QString NoReasonMessage = QStringLiteral("没有填写修改原因，这次修改没有保存。");
inline const QString DeleteReasonPrompt = QStringLiteral("请填写删除这条记录的原因：");
inline const QString NoDeleteReasonMessage = QStringLiteral("没有填写删除原因，记录没有删除。");
/** A record as one line for the operator: "编号 6，车号 苏C33333，品名 大米，净重 100". */
QString recordLine(const QStringList& columns, const QVariantList& values);
inline const QString NoWeightsRightMessage =
    QStringLiteral("您没有修改已完成称重记录重量的权限（用户管理中的“修改重量”），这次修改没有保存。");

/** The columns whose change makes the figures follow: 毛重, 皮重, 扣杂方式, 单价. */
const QStringList& figureSources();

struct Review
{
    /** The values that follow from the change (净重, and 扣重数 and 金额 where the record has them). */
    QVariantMap recomputed;
    /** A weight, the deduction or the unit price changed: the change needs a reason. */
    bool needsReason = false;
};

/**
 * Checks a change of a stored record: `before` and `after` hold its values in the order of `columns`.
 * Nothing to recompute and no reason needed when none of figureSources() changed. Throws
 * ConversionError with NoWeightsRightMessage when 毛重 or 皮重 of a completed record (gross not below
 * 0.01) changed without `mayChangeWeights`, and when a changed figure is no number or the deduction
 * text names a kind without a valid value.
 */
Review review(const QStringList& columns, const QVariantList& before, const QVariantList& after,
              bool mayChangeWeights);

/** The reason as it is logged; throws ConversionError with NoReasonMessage when it is empty or cancelled. */
QString checkedReason(const std::optional<QString>& answer);

} // namespace RecordRevision
