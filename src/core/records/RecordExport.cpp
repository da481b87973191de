/*
 * Exports rows to a file in one of five formats, by way of a temporary file beside the target that
 * is renamed into place only when writing completes. write() creates that temporary file and hands
 * its name to writeWorkbook for Excel or to writeText for the others. writeText drives the
 * TextWriter chosen by textWriter and collects row bytes in a buffer that is written out once it
 * reaches FlushBytes. writeWorkbook fills Workbook sheets through libxlsxwriter. Both pull rows
 * from the RowSource until it returns false, call Progress every ProgressEvery rows, and stop with
 * no count when Progress returns false; writeQuery feeds write from an executed SQL query.
 */
#include "core/records/RecordExport.h"

#include "core/data/Dialect.h"
#include "core/data/FileProblem.h"
#include "core/data/Sql.h"
#include "core/platform/AppError.h"
#include "core/records/RecordQuery.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <xlsxwriter.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Rows between progress calls: a callback sees 500, 1000, 1500 and so on, so a 1200-row export
// reports twice before it ends.
constexpr qint64 ProgressEvery = 500;
// Buffered text bytes before writeText writes them out (1 << 20, one mebibyte); the buffer
// reserves twice this, so a row appended near the limit seldom makes it grow.
constexpr int FlushBytes = 1 << 20;
// Rows one .xlsx worksheet holds, the title row included; sheetFull compares the next row index
// against it.
constexpr lxw_row_t SheetRows = 1048576;
// Most characters one worksheet cell may hold; addRow cuts longer texts to this many UTF-16 units
// before encoding them.
constexpr int CellChars = 32767;

// The shown text of one value: a null gives an empty string, a date-time the fixed form yyyy-MM-dd
// HH:mm:ss, and anything else QVariant's own conversion.
QString cellText(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    return v.toString();
}

/** `error` is the failed call's errno; the cause is told in the operator's words where it is known. */
[[noreturn]] void cannotWrite(const QString& path, const QString& systemText, int error = errno)
{
    const QString cause = FileProblem::cause(path, error, systemText);
    throw FileError(u"无法写入文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), cause));
}

/** Rows and titles turned into bytes by one text format. */
class TextWriter
{
public:
    virtual ~TextWriter() = default;
    // Called once before any row; the returned head bytes also carry the title row in every writer
    // here.
    virtual QByteArray begin(const QStringList& titles) = 0;
    /** Appends the row's bytes to `out`. */
    virtual void row(const QVariantList& values, QByteArray& out) = 0;
    // Called once after the last row; the closing bytes, empty where the format needs none.
    virtual QByteArray end() = 0;
};

/**
 * Each cell goes into the file's bytes in one step: numbers written as their text, texts encoded
 * straight into the buffer.
 */
class CsvWriter final : public TextWriter
{
public:
    QByteArray begin(const QStringList& titles) override
    {
        // The UTF-8 byte-order mark comes first, then the titles as an ordinary quoted row.
        QByteArray head("\xEF\xBB\xBF");
        row(QVariantList(titles.begin(), titles.end()), head);
        return head;
    }
    void row(const QVariantList& values, QByteArray& out) override
    {
        // Every cell is quoted, even numbers and empty values: the values 1 and a"b give
        // "1","a""b" and then CRLF.
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                out += ',';
            out += '"';
            appendCell(values[i], out);
            out += '"';
        }
        out += "\r\n";
    }
    QByteArray end() override { return {}; }

private:
    // Chooses by type: an invalid variant leaves the quotes empty; a non-null integer or double is
    // printed straight into bytes with no QString; a QString is read in place; any other type goes
    // through cellText.
    void appendCell(const QVariant& v, QByteArray& out)
    {
        switch (v.metaType().id()) {
        case QMetaType::UnknownType:
            return;
        case QMetaType::LongLong:
        case QMetaType::Int:
            if (!v.isNull())
                out += QByteArray::number(v.toLongLong());
            return;
        case QMetaType::Double:
            // As QVariant::toString() writes a double.
            if (!v.isNull())
                out += QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
            return;
        case QMetaType::QString:
            appendText(*static_cast<const QString*>(v.constData()), out);
            return;
        default:
            appendText(cellText(v), out);
        }
    }
    // Grows `out` by the encoder's worst-case size, encodes at the end, then shrinks it to the
    // bytes actually written; only a cell that contains a quote is copied out, doubled and put
    // back.
    void appendText(QStringView text, QByteArray& out)
    {
        const qsizetype start = out.size();
        out.resize(start + m_utf8.requiredSpace(text.size()));
        char* end = m_utf8.appendToBuffer(out.data() + start, text);
        out.resize(end - out.constData());
        // A quote inside a value is doubled.
        if (out.indexOf('"', start) >= 0) {
            const QByteArray cell = out.mid(start).replace('"', "\"\"");
            out.resize(start);
            out += cell;
        }
    }
    // Stateless, so each appendText call encodes its text whole and nothing carries over from one
    // cell to the next.
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

// Tab-separated text: one line per row, the cellText values joined by tabs, ended by CRLF and
// encoded as UTF-8.
class TabWriter final : public TextWriter
{
public:
    QByteArray begin(const QStringList& titles) override
    {
        // The byte-order mark tells Excel the text is UTF-8, as for CSV.
        return QByteArray("\xEF\xBB\xBF") + line(QVariantList(titles.begin(), titles.end()));
    }
    void row(const QVariantList& values, QByteArray& out) override { out += line(values); }
    QByteArray end() override { return {}; }

private:
    static QByteArray line(const QVariantList& values)
    {
        QStringList cells;
        for (const QVariant& v : values) {
            QString cell = cellText(v);
            // A tab or line break inside a value would start a new cell or row.
            for (QChar& c : cell)
                if (c == u'\t' || c == u'\r' || c == u'\n')
                    c = u' ';
            cells.append(cell);
        }
        return (cells.join(u'\t') + u"\r\n"_s).toUtf8();
    }
};

// An HTML table: the head opens the document and writes the titles as th cells, each row becomes a
// tr of td cells, and end closes the table and the document.
class HtmlWriter final : public TextWriter
{
public:
    QByteArray begin(const QStringList& titles) override
    {
        QString text =
            u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
            "<title>weight</title>\r\n</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\">\r\n<tr>"_s;
        for (const QString& t : titles)
            text += u"<th>"_s + cell(t) + u"</th>"_s;
        return (text + u"</tr>\r\n"_s).toUtf8();
    }
    void row(const QVariantList& values, QByteArray& out) override
    {
        QString text = u"<tr>"_s;
        for (const QVariant& v : values)
            text += u"<td>"_s + cell(cellText(v)) + u"</td>"_s;
        out += (text + u"</tr>\r\n"_s).toUtf8();
    }
    QByteArray end() override { return "</table>\r\n</body>\r\n</html>\r\n"; }

private:
    // CRLF is replaced before LF, so a Windows line break yields one <br> and leaves no stray
    // carriage return.
    static QString cell(const QString& text)
    {
        QString escaped = text.toHtmlEscaped();
        escaped.replace(u"\r\n"_s, u"<br>"_s);
        escaped.replace(u'\n', u"<br>"_s);
        return escaped;
    }
};

// An RTF table in which every row repeats the row definition with one bordered cell per title
// column.
class RtfWriter final : public TextWriter
{
public:
    QByteArray begin(const QStringList& titles) override
    {
        // The title count fixes the cells that every later row defines, whatever the number of
        // values in that row, so begin must run before row.
        m_columns = int(titles.size());
        QByteArray head = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\r\n"
                          "\\f0\\fs18\r\n";
        row(QVariantList(titles.begin(), titles.end()), head);
        return head;
    }
    void row(const QVariantList& values, QByteArray& out) override
    {
        QByteArray text = "\\trowd\\trgaph60";
        // The cellx value of cell c is c × 1600: three columns give 1600, 3200 and 4800.
        for (int c = 1; c <= m_columns; ++c)
            text += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                    QByteArray::number(c * 1600);
        text += "\r\n";
        for (const QVariant& v : values)
            text += "\\pard\\intbl " + escaped(cellText(v)) + "\\cell\r\n";
        out += text + "\\row\r\n";
    }
    QByteArray end() override { return "}\r\n"; }

private:
    /** RTF keeps 7-bit text: other characters as \uN? (N a signed 16-bit unit), specials escaped. */
    static QByteArray escaped(const QString& text)
    {
        QByteArray out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u == u'\\' || u == u'{' || u == u'}') {
                out += '\\';
                out += char(u);
            } else if (u == u'\n') {
                out += "\\line ";
            } else if (u == u'\r') {
                // A CR makes a line break only when no LF follows it; in a CRLF pair the LF gives
                // the one \line.
                if (i + 1 >= text.size() || text[i + 1] != u'\n')
                    out += "\\line ";
            } else if (u == u'\t') {
                out += "\\tab ";
            } else if (u < 0x80) {
                out += char(u);
            } else {
                // The loop works on UTF-16 units, so a character outside the BMP becomes two
                // entries; units above 0x7FFF turn negative through the qint16 cast: 20013 stays
                // 20013, while 65292 becomes -244.
                out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
            }
        }
        return out;
    }
    int m_columns = 0;
};

// Text and Excel both fall to the tab writer; write sends Excel to writeWorkbook, so only Text
// arrives here that way.
std::unique_ptr<TextWriter> textWriter(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv:
        return std::make_unique<CsvWriter>();
    case ExportFormat::Html:
        return std::make_unique<HtmlWriter>();
    case ExportFormat::Rtf:
        return std::make_unique<RtfWriter>();
    case ExportFormat::Text:
    case ExportFormat::Excel:
        break;
    }
    return std::make_unique<TabWriter>();
}

// `file` is the temporary file being written; `target` is the name that error messages report.
std::optional<qint64> writeText(ExportFormat format, const QString& file, const QString& target,
                                const QStringList& titles, const RecordExport::RowSource& rows,
                                const RecordExport::Progress& progress)
{
    QFile out(file);
    // Truncate empties the temporary file that write created and closed.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        cannotWrite(target, out.errorString());
    const auto writer = textWriter(format);
    QByteArray buffer;
    buffer.reserve(2 * FlushBytes);
    buffer += writer->begin(titles);
    // Throws on a short write, so a full disk stops the export here rather than at the end.
    const auto flush = [&] {
        if (out.write(buffer) != buffer.size())
            cannotWrite(target, out.errorString());
        buffer.resize(0); // keeps its room
    };
    qint64 count = 0;
    QVariantList values;
    while (rows(values)) {
        writer->row(values, buffer);
        ++count;
        // Checked after each whole row, so a single row larger than FlushBytes is still written in
        // one piece.
        if (buffer.size() >= FlushBytes)
            flush();
        // A cancel returns before end() and the final flush; write then discards the temporary
        // file and leaves the target as it was.
        if (progress && count % ProgressEvery == 0 && !progress(count))
            return std::nullopt;
    }
    buffer += writer->end();
    flush();
    // Pushes QFile's own buffer to the system, so a failure at this point also becomes a
    // FileError.
    if (!out.flush())
        cannotWrite(target, out.errorString());
    return count;
}

// A workbook in libxlsxwriter's constant-memory mode, which writes rows in order and cannot
// revisit them, with its temporary files in the target's folder. m_name and m_tmpdir keep the
// bytes that the C library points to alive, and m_row is the last row written on the current
// sheet, row 0 being the titles.
class Workbook
{
public:
    Workbook(const QString& file, const QString& target) : m_target(target)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_name = QFile::encodeName(file);
        m_tmpdir = QFile::encodeName(QFileInfo(file).absolutePath());
        // The options point into m_tmpdir, which must live as long as the workbook does.
        options.tmpdir = m_tmpdir.data();
        m_book = workbook_new_opt(m_name.constData(), &options);
        if (!m_book)
            cannotWrite(target, u"无法建立工作簿"_s);
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
    }
    // A workbook that close() never reached, as after a throw or a cancel, is still closed here,
    // and its error is ignored.
    ~Workbook()
    {
        if (m_book)
            workbook_close(m_book);
    }

    void addSheet(const QStringList& titles)
    {
        // With nullptr the library names each sheet, so every overflow sheet gets its own default
        // name.
        m_sheet = workbook_add_worksheet(m_book, nullptr);
        m_row = 0;
        for (qsizetype c = 0; c < titles.size(); ++c) {
            check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), titles[c].toUtf8().constData(), m_bold));
            // Each title column is set to width 14.
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), 14, nullptr);
        }
    }
    // True once the last written row is the sheet's final one: m_row 1048575 with SheetRows
    // 1048576, so a sheet holds its title row and 1048575 records.
    bool sheetFull() const { return m_row + 1 >= SheetRows; }

    void addRow(const QVariantList& values)
    {
        // Records start at row 1, below the titles; a null value leaves its cell empty.
        ++m_row;
        for (qsizetype c = 0; c < values.size(); ++c) {
            const QVariant& v = values[c];
            if (v.isNull())
                continue;
            if (Dialect::isNumber(v)) {
                check(worksheet_write_number(m_sheet, m_row, lxw_col_t(c), v.toDouble(), nullptr));
                continue;
            }
            // A cell holds at most 32767 characters.
            const QByteArray text = cellText(v).left(CellChars).toUtf8();
            check(worksheet_write_string(m_sheet, m_row, lxw_col_t(c), text.constData(), nullptr));
        }
    }

    void close()
    {
        // m_book is cleared before any throw, so the destructor does not close the workbook a
        // second time.
        const lxw_error error = workbook_close(m_book);
        m_book = nullptr;
        if (error != LXW_NO_ERROR)
            cannotWrite(m_target, QString::fromUtf8(lxw_strerror(error)));
    }

private:
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            cannotWrite(m_target, QString::fromUtf8(lxw_strerror(error)));
    }

    QString m_target;
    QByteArray m_name;
    QByteArray m_tmpdir;
    lxw_workbook* m_book = nullptr;
    lxw_format* m_bold = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_row_t m_row = 0;
};

std::optional<qint64> writeWorkbook(const QString& file, const QString& target, const QStringList& titles,
                                    const RecordExport::RowSource& rows,
                                    const RecordExport::Progress& progress)
{
    Workbook book(file, target);
    book.addSheet(titles);
    qint64 count = 0;
    QVariantList values;
    // The full check comes after a row has arrived, so a new sheet with its own title row opens
    // only when there is a row to put on it.
    while (rows(values)) {
        // Rows beyond one worksheet's limit go on to a further worksheet.
        if (book.sheetFull())
            book.addSheet(titles);
        book.addRow(values);
        ++count;
        // A cancel returns without close(); the Workbook destructor still closes the library's
        // workbook, and write discards the temporary file.
        if (progress && count % ProgressEvery == 0 && !progress(count))
            return std::nullopt;
    }
    // Errors the library reports while finishing the file throw here, before any count is
    // returned.
    book.close();
    return count;
}

} // namespace

namespace RecordExport {

// Entries follow ExportFormat order, so the dialog's 0-based filter index is the enum value that
// formatOfFilter returns.
QString fileFilter()
{
    return u"EXCEL(*.xlsx);;CSVFile(*.csv);;HTMFile(*.htm);;RTF(*.rtf);;TextFile(*.txt)"_s;
}

QString extension(ExportFormat format)
{
    static const QStringList extensions{u"xlsx"_s, u"csv"_s, u"htm"_s, u"rtf"_s, u"txt"_s};
    // Indexed by the enum's value; the list order Excel, Csv, Html, Rtf, Text matches it.
    return extensions[int(format)];
}

std::optional<ExportFormat> formatOfFilter(int index)
{
    // Text is the last enumerator, so only indexes 0 through 4 map to a format.
    if (index < 0 || index > int(ExportFormat::Text))
        return std::nullopt;
    return ExportFormat(index);
}

std::optional<ExportFormat> formatOfPath(const QString& path)
{
    // Each extension is tried in enum order: report.CSV gives Csv.
    for (int i = 0; i <= int(ExportFormat::Text); ++i)
        if (path.endsWith(u'.' + extension(ExportFormat(i)), Qt::CaseInsensitive))
            return ExportFormat(i);
    return std::nullopt;
}

QString withExtension(const QString& path, ExportFormat format)
{
    const QString suffix = u'.' + extension(format);
    // For Excel, report.Xlsx is kept as it is, while report.csv becomes report.csv.xlsx.
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

std::optional<qint64> write(ExportFormat format, const QString& path, const QStringList& titles,
                            const RowSource& rows, const Progress& progress)
{
    // `target` describes the final name; nothing is written to it until the rename.
    const QFileInfo target(path);
    // A device, pipe or folder of that name would be replaced by the rename below.
    if (target.exists() && !target.isFile())
        throw FileError(u"无法写入文件 %1：它不是普通文件"_s.arg(QDir::toNativeSeparators(path)));
    // Written beside the target and renamed into place, so the name never holds half a file.
    QTemporaryFile partial(target.absolutePath() + u"/."_s + target.fileName() + u".XXXXXX"_s);
    if (!partial.open())
        cannotWrite(path, partial.errorString());
    // Only the name is kept; the file is closed so the writers can reopen it by name, while the
    // QTemporaryFile object still deletes it at scope end unless auto-removal is turned off.
    const QString file = partial.fileName();
    partial.close();

    const std::optional<qint64> written = format == ExportFormat::Excel
                                              ? writeWorkbook(file, path, titles, rows, progress)
                                              : writeText(format, file, path, titles, rows, progress);
    if (!written)
        return std::nullopt;
    // A QTemporaryFile is created readable only by its owner; this gives the finished export read
    // access for group and others as well.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    std::error_code error;
    // The rename replaces any earlier file of that name in one step.
    std::filesystem::rename(QFile::encodeName(file).toStdString(), QFile::encodeName(path).toStdString(),
                            error);
    if (error)
        cannotWrite(path, QString::fromLocal8Bit(error.message().c_str()), error.value());
    // Auto-removal is turned off only after a successful rename; on a cancel or a throw, the
    // destructor deletes the partial file.
    partial.setAutoRemove(false);
    return written;
}

std::optional<qint64> writeQuery(const QSqlDatabase& db, const RecordStatement& statement,
                                 ExportFormat format, const QString& path, const Progress& progress)
{
    QSqlQuery query(db);
    // Forward-only reading is used where Sql::mayReadForwardOnly allows it for this database.
    query.setForwardOnly(Sql::mayReadForwardOnly(db));
    Sql::execOn(query, statement.select(), statement.values);
    // The record is read once after exec: its field names become the titles, and its count sets
    // every row's size.
    const QSqlRecord record = query.record();
    QStringList titles;
    for (int i = 0; i < record.count(); ++i)
        titles.append(record.fieldName(i));
    // The lambda holds query and record by reference, which is valid because write finishes with
    // them before this function returns.
    const RowSource rows = [&](QVariantList& values) {
        if (!query.next())
            return false;
        values.resize(record.count());
        for (int i = 0; i < record.count(); ++i)
            values[i] = query.value(i);
        return true;
    };
    return write(format, path, titles, rows, progress);
}

} // namespace RecordExport
