/*
 * Decides what a hand edit of a stored weighing record means for its figures. Values reads one
 * version of the record's cells by column name, and review compares the version before the edit
 * with the one after. When a weight, the deduction text or the unit price changed, review refuses
 * weight edits on a completed record unless the user has the right, then recomputes net weight,
 * and amount and deducted weight where present, through RecordFigures. recordLine and
 * checkedReason serve the prompt around the edit: one describes the record, the other turns the
 * operator's answer into the reason to log.
 */
#include "core/records/RecordRevision.h"

#include "core/data/Errors.h"
#include "core/data/FigureText.h"
#include "core/weighing/RecordFigures.h"

using namespace Qt::Literals::StringLiterals;

namespace RecordRevision {

namespace {

const QString Gross = u"毛重"_s;
const QString Tare = u"皮重"_s;
const QString DeductionColumn = u"扣杂方式"_s;
const QString Price = u"单价"_s;

/** The values of one version of the record by column name. */
class Values
{
public:
    // Only references to the two lists are kept, so they must outlive the Values; review builds
    // both from its own parameters.
    Values(const QStringList& columns, const QVariantList& values) : m_columns(columns), m_values(values) {}

    bool has(const QString& column) const { return m_columns.contains(column); }
    // A column that is absent gives index -1, and QList::value returns an invalid QVariant for it,
    // so text yields an empty string and number yields 0.
    QVariant raw(const QString& column) const { return m_values.value(int(m_columns.indexOf(column))); }
    QString text(const QString& column) const { return raw(column).toString().trimmed(); }
    /** An empty cell counts as 0, as a new record's figures start. */
    double number(const QString& column) const
    {
        const QString t = text(column);
        if (t.isEmpty())
            return 0;
        bool ok = false;
        const double value = t.toDouble(&ok);
        // For example, "12a" throws a ConversionError naming the text and the column; a blank cell
        // has already returned 0 above.
        if (!ok)
            throw ConversionError(u"“%1”不是有效的数值（%2）"_s.arg(t, column));
        return value;
    }

private:
    const QStringList& m_columns;
    const QVariantList& m_values;
};

bool numberChanged(const Values& before, const Values& after, const QString& column)
{
    // A column the grid lacks never counts as changed. Cells are compared as numbers, so "100" and
    // "100.0" are the same value.
    return after.has(column) && before.number(column) != after.number(column);
}

} // namespace

const QStringList& figureSources()
{
    static const QStringList columns{Gross, Tare, DeductionColumn, Price};
    return columns;
}

Review review(const QStringList& columns, const QVariantList& before, const QVariantList& after,
              bool mayChangeWeights)
{
    const Values was(columns, before);
    const Values is(columns, after);
    const bool weights = numberChanged(was, is, Gross) || numberChanged(was, is, Tare);
    // The right is checked against the gross weight before the edit, so a record whose gross is
    // still below 0.01 may have its weights typed in without mayChangeWeights.
    if (weights && was.number(Gross) >= 0.01 && !mayChangeWeights)
        throw ConversionError(NoWeightsRightMessage);
    // The deduction is compared as trimmed text, not as a number.
    const bool deduction = is.has(DeductionColumn) && was.text(DeductionColumn) != is.text(DeductionColumn);
    if (!weights && !deduction && !numberChanged(was, is, Price))
        return {};

    // The deduction setting is parsed from the edited text, so an invalid new description fails
    // here, before anything is recomputed.
    const DeductionSetting setting = DeductionSetting::fromDescription(is.text(DeductionColumn));
    const RecordFigures figures =
        RecordFigures::of(is.number(Gross), is.number(Tare), setting, is.has(Price) ? is.number(Price) : 0.0);
    Review result;
    result.needsReason = true;
    result.recomputed.insert(u"净重"_s, figures.net);
    // Only the columns the record has are filled in; 扣重数 is filled only when RecordFigures
    // produced a deducted weight.
    if (is.has(u"金额"_s))
        result.recomputed.insert(u"金额"_s, figures.amount);
    if (is.has(u"扣重数"_s) && figures.deducted)
        result.recomputed.insert(u"扣重数"_s, *figures.deducted);
    return result;
}

QString recordLine(const QStringList& columns, const QVariantList& values)
{
    QStringList parts;
    // Fields go in this fixed order. A name missing from `columns`, or an index past the end of
    // `values`, is skipped instead of failing.
    for (const QString& name : {u"编号"_s, u"车号"_s, u"品名"_s, u"净重"_s}) {
        const qsizetype i = columns.indexOf(name);
        if (i < 0 || i >= values.size())
            continue;
        const QVariant value = values[i];
        // Doubles are formatted through Figures::plain; every other type uses its string form, and
        // blank texts are left out.
        const QString text =
            value.typeId() == QMetaType::Double ? Figures::plain(value.toDouble()) : value.toString();
        if (!text.trimmed().isEmpty())
            parts.append(name + u' ' + text.trimmed());
    }
    return parts.join(u"，"_s);
}

QString checkedReason(const std::optional<QString>& answer)
{
    // A cancelled prompt (nullopt) and an answer of only spaces both end up empty and throw.
    const QString reason = answer.value_or(QString()).trimmed();
    if (reason.isEmpty())
        throw ConversionError(NoReasonMessage);
    return reason;
}

} // namespace RecordRevision
