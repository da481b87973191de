/*
 * Lays out the one-page printout of a load's weight curve as a PreparedReport measured in
 * millimetres. loadFigures and recordFigures turn a curve and a record's fields into (label,
 * value) pairs, which the caller stores in figures. prepare then stacks the parts down the page,
 * each placed below the last by a running top: the title, the figures in two columns, the flags
 * line, the chart and the print-time stamp.
 */
#include "core/curves/CurvePrintout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// 297 by 210 mm is A4 landscape; every object sits inside the 12 mm margin, which leaves a usable
// width of 273 mm.
constexpr double PageWidth = 297, PageHeight = 210, Margin = 12;
constexpr double LineHeight = 6;

// Makes a word-wrapping text object at a rectangle given in millimetres, with its font height in
// pixels (13 unless given).
PreparedObject memo(const QString& text, const QRectF& mm, double pixels = 13, bool bold = false)
{
    PreparedObject o;
    o.object.kind = ObjectKind::Memo;
    o.object.text = text;
    o.object.font.pixelHeight = pixels;
    o.object.font.bold = bold;
    o.object.wordWrap = true;
    o.mm = mm;
    return o;
}

} // namespace

QList<std::pair<QString, QString>> CurvePrintout::loadFigures(const WeightCurve& curve)
{
    QList<std::pair<QString, QString>> figures{
        {u"过磅时间"_s, curve.start.toString(u"yyyy-MM-dd HH:mm:ss"_s)},
        {u"峰值"_s, u"%1 kg"_s.arg(curve.peakKg())},
        {u"读数"_s,
         u"%1 个，历时 %2 秒"_s.arg(curve.readings.size()).arg(curve.durationMs() / 1000.0, 0, 'f', 1)},
    };
    // The F1 and F2 figures are added only when the curve carries those marks, so an unmarked load
    // yields just the three base figures.
    if (const auto taken = curve.mark(CurveMark::Kind::Taken))
        figures.append(
            {u"F1 取重"_s, u"%1 kg（第 %2 秒）"_s.arg(taken->kg).arg(taken->ms / 1000.0, 0, 'f', 1)});
    if (const auto saved = curve.mark(CurveMark::Kind::Saved))
        figures.append(
            {u"F2 保存"_s, u"%1 kg（第 %2 秒）"_s.arg(saved->kg).arg(saved->ms / 1000.0, 0, 'f', 1)});
    return figures;
}

QList<std::pair<QString, QString>>
CurvePrintout::recordFigures(const QList<std::pair<QString, QString>>& fields)
{
    static const QStringList keys{u"编号"_s, u"车号"_s, u"品名"_s,     u"毛重"_s,
                                  u"皮重"_s, u"净重"_s, u"毛重时间"_s, u"皮重时间"_s};
    QList<std::pair<QString, QString>> figures;
    // The outer loop over keys fixes the output order whatever the order of fields; names match
    // case-insensitively, and a field listed twice under one key yields two figures.
    for (const QString& key : keys)
        for (const auto& [name, value] : fields)
            if (name.compare(key, Qt::CaseInsensitive) == 0)
                figures.append({key == u"编号"_s ? u"记录编号"_s : key, value});
    return figures;
}

PreparedReport CurvePrintout::prepare(const QDateTime& printedAt) const
{
    PreparedPage page;
    page.sizeMm = {PageWidth, PageHeight};
    const double width = PageWidth - 2 * Margin;
    PreparedObject title =
        memo(site.isEmpty() ? Title : site + u"  "_s + Title, {Margin, Margin, width, 10}, 22, true);
    title.object.hAlign = HAlign::Center;
    page.objects.append(title);

    double top = Margin + 14;
    const double column = width / 2;
    for (qsizetype i = 0; i < figures.size(); ++i) {
        const auto& [label, value] = figures[i];
        // Even indices go to the left column and odd ones to the right, one row per pair; the
        // fifth figure (i = 4) sits left, 12 mm below top.
        const double left = Margin + (i % 2) * column;
        page.objects.append(
            memo(label + u"："_s + value, {left, top + (i / 2) * LineHeight, column, LineHeight}));
    }
    // Rows are rounded up, so five figures take three rows (18 mm), plus a 2 mm gap.
    top += ((figures.size() + 1) / 2) * LineHeight + 2;
    PreparedObject found = memo(flags.isEmpty() ? u"异常：无"_s : u"异常：%1（%2）"_s.arg(flags, details),
                                {Margin, top, width, 2 * LineHeight}, 13, !flags.isEmpty());
    if (!flags.isEmpty())
        found.object.font.color = Qt::red;
    page.objects.append(found);
    top += 2 * LineHeight + 2;

    // The stamp takes the last line above the bottom margin; the chart, scaled with its aspect
    // ratio kept, fills what is left between the flags and the stamp, less a 2 mm gap.
    const double bottom = PageHeight - Margin - LineHeight;
    if (!chart.isNull()) {
        PreparedObject picture;
        picture.object.kind = ObjectKind::Picture;
        picture.object.picture = chart;
        picture.object.stretched = true;
        picture.object.keepAspectRatio = true;
        picture.mm = {Margin, top, width, bottom - top - 2};
        page.objects.append(picture);
    }
    PreparedObject stamp = memo(u"打印时间：%1"_s.arg(printedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s)),
                                {Margin, bottom, width, LineHeight}, 11);
    stamp.object.hAlign = HAlign::Right;
    page.objects.append(stamp);

    PreparedReport report;
    report.title = Title;
    report.pages.append(page);
    return report;
}
