#pragma once

#include "core/curves/WeightCurve.h"
#include "core/reports/PreparedReport.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <utility>

/** One printed page of a load's weight curve: what it is, its figures, the flags, the picture. */
struct CurvePrintout
{
    inline static const QString Title = QStringLiteral("称重曲线");

    /** The site's name (单位名称); the title stands alone when it is empty. */
    QString site;
    /** The key figures (label, value) in order: the load's and, when it has one, its record's. */
    QList<std::pair<QString, QString>> figures;
    /** The detectors' findings in the operator's words; empty: none. */
    QString flags;
    QString details;
    QImage chart;

    /** The load's figures: when, peak, readings, duration, and the weights taken with F1 and saved with F2.
     */
    static QList<std::pair<QString, QString>> loadFigures(const WeightCurve& curve);
    /** The record's key figures of `fields` (name, value), those it has, in a fixed order. */
    static QList<std::pair<QString, QString>> recordFigures(const QList<std::pair<QString, QString>>& fields);

    /** An A4 landscape page: title, figures in two columns, flags, the curve, the time it was printed. */
    PreparedReport prepare(const QDateTime& printedAt) const;
};
