#include "core/reports/Report.h"

#include <algorithm>

#include "core/reports/Barcode.h"
#include "core/reports/Fr3File.h"
#include "core/reports/ReportRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const ReportBand* findBand(const ReportPage& page, BandKind kind)
{
    for (const ReportBand& band : page.bands)
        if (band.kind == kind)
            return &band;
    return nullptr;
}

/** A band kept as the file holds it, by its class (and name); laid out where it belongs without data. */
const ReportBand* findOtherBand(const ReportPage& page, const QString& element, const QString& name = {})
{
    for (const ReportBand& band : page.bands)
        if (band.kind == BandKind::Opaque && band.element == element && (name.isEmpty() || band.name == name))
            return &band;
    return nullptr;
}

/** The bands the layout prints although it keeps them as the file holds them. */
const QStringList& printedOtherBands()
{
    static const QStringList names{u"TfrxChild"_s,       u"TfrxColumnHeader"_s, u"TfrxColumnFooter"_s,
                                   u"TfrxGroupHeader"_s, u"TfrxGroupFooter"_s,  u"TfrxOverlay"_s};
    return names;
}

/** Lays bands out page by page, top to bottom, evaluating their objects as they are placed. */
class Layouter
{
public:
    Layouter(const ReportTemplate& layout, const QList<QSqlRecord>& rows, const ReportVariables& variables,
             const QDateTime& now, const QString& baseFolder)
        : m_page(layout.page), m_rows(rows), m_baseFolder(baseFolder)
    {
        m_scope.rows = &m_rows;
        m_scope.variables = variables;
        m_scope.now = now;
        m_scope.warnings = &m_result.warnings;
        m_result.printerName = layout.printerName;
        m_result.title = layout.reportName;
    }

    PreparedReport run()
    {
        const ReportBand* title = findBand(m_page, BandKind::ReportTitle);
        const ReportBand* master = findBand(m_page, BandKind::MasterData);
        const ReportBand* summary = findBand(m_page, BandKind::ReportSummary);
        m_footer = findBand(m_page, BandKind::PageFooter);
        m_header = findBand(m_page, BandKind::PageHeader);

        startPage(title);
        if (const ReportBand* header = findBand(m_page, BandKind::Header)) {
            place(*header, 0, 0, m_rows.size());
            if (header->reprintOnNewPage)
                m_columnHeader = header;
        }
        // Without grouping, a group's header and footer stand once around all the rows.
        if (const ReportBand* group = findOtherBand(m_page, u"TfrxGroupHeader"_s))
            placeWithRoom(*group, 0, 0, m_rows.size());
        if (master) {
            const bool overData = !master->dataSet.isEmpty();
            if (overData && master->dataSet.compare(Report::DataSetName, Qt::CaseInsensitive) != 0)
                m_result.warnings.append(u"模板引用的数据集“%1”不存在"_s.arg(master->dataSet));
            const int count = overData ? int(m_rows.size()) : rowCount(*master);
            for (int i = 0; i < count && !m_full; ++i) {
                m_scope.line = i + 1;
                placeWithRoom(*master, overData ? i : 0, i, i + 1);
            }
            m_scope.line = 0;
        }
        m_columnHeader = nullptr;
        if (const ReportBand* group = findOtherBand(m_page, u"TfrxGroupFooter"_s))
            placeWithRoom(*group, int(m_rows.size()) - 1, 0, m_rows.size());
        if (const ReportBand* footer = findBand(m_page, BandKind::Footer))
            placeWithRoom(*footer, int(m_rows.size()) - 1, 0, m_rows.size());
        if (summary)
            placeWithRoom(*summary, int(m_rows.size()) - 1, 0, m_rows.size());
        finishPage();
        resolveTotalPages();
        return std::move(m_result);
    }

private:
    int rowCount(const ReportBand& master)
    {
        if (master.rowCount <= ReportLimits::RowCount)
            return qMax(0, master.rowCount);
        m_result.warnings.append(u"%1的RowCount“%2”超出范围，按%3处理"_s.arg(master.name)
                                     .arg(master.rowCount)
                                     .arg(ReportLimits::RowCount));
        return ReportLimits::RowCount;
    }

    /** Past the limits the rest of the report is left out, so no template exhausts memory or time. */
    bool roomFor(qsizetype objects, qsizetype newPages = 0)
    {
        const bool over = m_placed + objects > ReportLimits::PlacedObjects ||
                          m_result.pages.size() + newPages > ReportLimits::Pages ||
                          m_placedCharacters > ReportLimits::PlacedCharacters;
        if (!m_full && over) {
            m_full = true;
            m_result.warnings.append(
                u"报表内容过多（超过%1页、%2个对象或其文字过长），只准备了前%3页"_s.arg(ReportLimits::Pages)
                    .arg(ReportLimits::PlacedObjects)
                    .arg(m_result.pages.size()));
        }
        return !m_full;
    }

    double contentBottom() const
    {
        return m_page.paperHeight - m_page.bottomMargin - (m_footer ? m_footer->height / UnitsPerMm : 0);
    }
    bool fits(double bandHeight) const { return m_y + bandHeight / UnitsPerMm <= contentBottom() + 0.01; }

    /** The report title comes first on the first page, above the page header. */
    void startPage(const ReportBand* title = nullptr)
    {
        PreparedPage page;
        page.sizeMm = {m_page.paperWidth, m_page.paperHeight};
        m_result.pages.append(page);
        m_scope.page = int(m_result.pages.size());
        m_y = m_page.topMargin;
        m_pageFirstRow = m_lastPlacedRow;
        if (title)
            place(*title, 0, 0, m_rows.size());
        if (m_header)
            place(*m_header, qMax(0, m_lastPlacedRow), m_lastPlacedRow, m_lastPlacedRow);
        if (const ReportBand* columns = findOtherBand(m_page, u"TfrxColumnHeader"_s))
            place(*columns, qMax(0, m_lastPlacedRow), 0, m_rows.size());
        if (m_columnHeader)
            place(*m_columnHeader, qMax(0, m_lastPlacedRow), 0, m_rows.size());
        m_contentTop = m_y;
        // An overlay lies over the whole page at its own place.
        if (const ReportBand* overlay = findOtherBand(m_page, u"TfrxOverlay"_s);
            overlay && roomFor(overlay->objects.size()))
            for (const ReportObject& o : overlay->objects)
                placeObject(o, m_page.topMargin + overlay->top / UnitsPerMm, qMax(0, m_lastPlacedRow), 0,
                            m_rows.size());
        if (roomFor(m_page.objects.size()))
            for (const ReportObject& o : m_page.objects)
                placeObject(o, m_page.topMargin, qMax(0, m_lastPlacedRow), 0, m_rows.size());
    }

    void finishPage()
    {
        if (const ReportBand* columns = findOtherBand(m_page, u"TfrxColumnFooter"_s);
            columns && fits(columns->height))
            place(*columns, qMax(0, m_lastPlacedRow - 1), qMax(0, m_pageFirstRow), m_lastPlacedRow);
        if (!m_footer)
            return;
        m_y = m_page.paperHeight - m_page.bottomMargin - m_footer->height / UnitsPerMm;
        // Totals in the page footer are over the rows of this page.
        place(*m_footer, qMax(0, m_lastPlacedRow - 1), qMax(0, m_pageFirstRow), m_lastPlacedRow);
    }

    /** Places a band on a new page when it does not fit on this one (unless this one is still empty). */
    void placeWithRoom(const ReportBand& band, int row, int first, qsizetype last)
    {
        if (!fits(band.height) && m_y > m_contentTop + 0.01) {
            if (!roomFor(0, 1))
                return;
            finishPage();
            startPage();
        }
        place(band, row, first, last);
    }

    void place(const ReportBand& band, int row, int first, qsizetype last, int childDepth = 0)
    {
        // The page footer still closes the last page.
        if (band.kind != BandKind::PageFooter && !roomFor(band.objects.size()))
            return;
        for (const ReportObject& o : band.objects)
            placeObject(o, m_y, row, first, int(last));
        m_y += band.height / UnitsPerMm;
        if (band.kind == BandKind::MasterData)
            m_lastPlacedRow = last;
        // A child band follows its parent (a chain of children ends after a few, a loop too).
        constexpr int MaxChildren = 16;
        for (const auto& [name, value] : band.extra)
            if (name == u"Child"_s && childDepth < MaxChildren)
                if (const ReportBand* child = findOtherBand(m_page, u"TfrxChild"_s, value))
                    place(*child, row, first, last, childDepth + 1);
    }

    void placeObject(const ReportObject& source, double bandTop, int row, int first, int last)
    {
        // Kept in the file for the original engine, not printed here (the warnings name it).
        if (source.kind == ObjectKind::Opaque)
            return;
        m_scope.row = m_rows.isEmpty() ? -1 : row;
        m_scope.first = first;
        m_scope.last = last;
        PreparedObject placed{source, QRectF(m_page.leftMargin + source.left / UnitsPerMm,
                                             bandTop + source.top / UnitsPerMm, source.width / UnitsPerMm,
                                             source.height / UnitsPerMm)};
        ReportObject& o = placed.object;
        switch (o.kind) {
        case ObjectKind::Memo:
            o.text = Expressions::expand(o.text, o.displayFormat, m_scope, o.name);
            break;
        case ObjectKind::Barcode:
        case ObjectKind::QrCode:
            o.text = barcodeData(o);
            if (const QString problem = Barcode::check(o.barType, o.text); !problem.isEmpty())
                Expressions::warnOnce(m_result.warnings, u"%1：%2"_s.arg(o.name, problem));
            break;
        case ObjectKind::Picture:
            if (o.picture.isNull() && !o.pictureFile.isEmpty())
                o.picture = loadPicture(o.pictureFile);
            break;
        default:
            break;
        }
        m_placedCharacters += placed.object.text.size();
        m_result.pages.last().objects.append(placed);
        ++m_placed;
    }

    QString barcodeData(const ReportObject& o)
    {
        if (o.expression.trimmed().isEmpty())
            return Expressions::expand(o.text, {}, m_scope, o.name);
        try {
            return Expressions::format(Expressions::evaluate(o.expression, m_scope), {});
        } catch (const ExpressionError& e) {
            Expressions::warnOnce(m_result.warnings,
                                  u"%1的表达式%2有误：%3"_s.arg(o.name, o.expression, e.message()));
            return {};
        }
    }

    QImage loadPicture(const QString& file)
    {
        // Files written on Windows name their pictures with backslashes.
        QString path = QString(file).replace(u'\\', u'/');
        if (QFileInfo(path).isRelative())
            path = QDir(m_baseFolder).filePath(path);
        auto cached = m_pictures.find(path);
        if (cached == m_pictures.end()) {
            // Only a file: a pipe named by a template would wait for ever, a device never end.
            const QFileInfo info(path);
            QImage image;
            if (info.isFile() && info.size() <= ReportLimits::FileBytes)
                image.load(path);
            if (image.isNull())
                Expressions::warnOnce(m_result.warnings, u"图片文件%1无法读取"_s.arg(path));
            cached = m_pictures.insert(path, image);
        }
        return *cached;
    }

    void resolveTotalPages()
    {
        const QString total = QString::number(m_result.pages.size());
        for (PreparedPage& page : m_result.pages)
            for (PreparedObject& placed : page.objects)
                if (placed.object.text.contains(TotalPagesMark))
                    placed.object.text.replace(TotalPagesMark, total);
    }

    const ReportPage& m_page;
    const QList<QSqlRecord>& m_rows;
    QString m_baseFolder;
    ExpressionScope m_scope;
    PreparedReport m_result;
    const ReportBand* m_header = nullptr;
    const ReportBand* m_footer = nullptr;
    /** The master's header while its rows go on to new pages, when it is printed on each. */
    const ReportBand* m_columnHeader = nullptr;
    double m_y = 0;
    double m_contentTop = 0;
    qsizetype m_pageFirstRow = 0;
    qsizetype m_lastPlacedRow = 0;
    QHash<QString, QImage> m_pictures;
    qsizetype m_placed = 0;
    qint64 m_placedCharacters = 0;
    bool m_full = false;
};

} // namespace

namespace {

/** The mark's size on the paper, and the white a code keeps around it so a reader still finds it. */
constexpr double StampWidthMm = 36;
constexpr double StampHeightMm = 6;
constexpr double QuietZoneMm = 2;

bool isCode(const PreparedObject& placed)
{
    return placed.object.kind == ObjectKind::Barcode || placed.object.kind == ObjectKind::QrCode;
}

/**
 * Where the mark goes on the page: top right as on a ticket without codes, otherwise the place nearest
 * to it, row by row and right to left, that keeps clear of every barcode and QR code with its quiet zone
 * and of the marks already there (a reprint of a flagged weighing carries two).
 */
QRectF stampPlace(const PreparedPage& page)
{
    QList<QRectF> codes;
    for (const PreparedObject& placed : page.objects)
        if (isCode(placed))
            codes.append(placed.mm.adjusted(-QuietZoneMm, -QuietZoneMm, QuietZoneMm, QuietZoneMm));
        else if (placed.object.name == u"Stamp"_s)
            codes.append(placed.mm);
    const double width = qMin(StampWidthMm, qMax(1.0, page.sizeMm.width() - 4));
    const QRectF first(page.sizeMm.width() - width - 2, 2, width, StampHeightMm);
    const auto clear = [&](const QRectF& place) {
        return std::none_of(codes.begin(), codes.end(),
                            [&](const QRectF& code) { return code.intersects(place); });
    };
    for (double top = first.top(); top + StampHeightMm <= page.sizeMm.height(); top += 1)
        for (double left = first.left(); left >= 0; left -= 1)
            if (const QRectF place(left, top, width, StampHeightMm); clear(place))
                return place;
    return first;
}

} // namespace

void PreparedReport::stamp(const QString& text)
{
    for (PreparedPage& page : pages) {
        PreparedObject mark;
        mark.object.kind = ObjectKind::Memo;
        mark.object.name = u"Stamp"_s;
        mark.object.text = text;
        mark.object.font.pixelHeight = 16;
        mark.object.font.bold = true;
        mark.object.font.color = QColor(200, 0, 0);
        mark.object.hAlign = HAlign::Right;
        mark.object.wordWrap = false;
        mark.mm = stampPlace(page);
        page.objects.append(mark);
    }
}

QList<int> PreparedReport::pagesContaining(const QString& text) const
{
    QList<int> found;
    for (int i = 0; i < pages.size(); ++i)
        for (const PreparedObject& placed : pages[i].objects)
            if (placed.object.kind == ObjectKind::Memo &&
                placed.object.text.contains(text, Qt::CaseInsensitive)) {
                found.append(i);
                break;
            }
    return found;
}

bool Report::load(const QString& path)
{
    m_layout = {};
    m_path = path;
    m_unsupported.clear();
    m_limited.clear();
    m_problem.clear();
    m_baseFolder = QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
    const Fr3File::Loaded loaded = Fr3File::read(path);
    if (!loaded.report) {
        m_problem = loaded.problem;
        return false;
    }
    m_layout = *loaded.report;
    m_unsupported = loaded.unsupported;
    m_limited = loaded.limited;
    return true;
}

void Report::setTemplate(const ReportTemplate& layout)
{
    m_layout = layout;
    m_problem.clear();
    m_unsupported.clear();
    m_limited.clear();
}

void Report::setRows(QSqlQuery& query)
{
    m_rows.clear();
    while (query.next())
        m_rows.append(query.record());
}

PreparedReport Report::prepare() const
{
    PreparedReport prepared = Layouter(m_layout, m_rows, m_variables,
                                       m_now.isValid() ? m_now : QDateTime::currentDateTime(), m_baseFolder)
                                  .run();
    for (auto limited = m_limited.crbegin(); limited != m_limited.crend(); ++limited)
        prepared.warnings.prepend(*limited);
    // Child, column and group bands are laid out; what else the file holds is not printed.
    QStringList skipped = m_unsupported;
    skipped.removeIf(
        [](const QString& part) { return printedOtherBands().contains(part.section(u' ', 0, 0)); });
    if (!skipped.isEmpty())
        prepared.warnings.prepend(u"模板中有本程序不支持的内容，已略过：%1"_s.arg(skipped.join(u"、"_s)));
    if (!m_problem.isEmpty())
        prepared.warnings.prepend(m_problem);
    return prepared;
}

std::optional<QString> Report::exportPdf(const QString& file) const
{
    return ReportRenderer::writePdf(prepare(), file);
}

ReportVariables Report::recordReportVariables(const QString& title1, const QString& title2, const QString& pz,
                                              const QString& mz, const QString& jz, const QString& cs)
{
    return [=](const QString& name) -> std::optional<QVariant> {
        if (name == u"Title1"_s)
            return title1;
        if (name == u"Title2"_s)
            return title2;
        const QString lower = name.toLower();
        if (lower == u"pz"_s)
            return pz;
        if (lower == u"mz"_s)
            return mz;
        if (lower == u"jz"_s)
            return jz;
        if (lower == u"cs"_s)
            return cs;
        return std::nullopt;
    };
}
