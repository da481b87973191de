/*
 * Maps rows of the Com_parameter table to IndicatorModel values, which keep every setting as text,
 * and turns those texts into serial line settings only where a port is opened. line() is the one
 * parser: stationLineSettings() and consoleLineSettings() both go through it and differ only in
 * their fallbacks. The IndicatorModels functions read and write the table. The DataModule
 * overloads add a per-station layer for a shared database, where the chosen model name and port
 * live in the station's INI file.
 */
#include "core/indicator/IndicatorModel.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/indicator/Protocols.h"

#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace {

// The index of each name is used as the LineSettings::Parity value in line() and parityName(), so
// the list must follow the enum's order.
const QStringList ParityNames{u"None"_s, u"Odd"_s, u"Even"_s, u"Mark"_s, u"Space"_s};

// Blanks around the number are ignored; an empty or non-integer text, such as "9600bd" or "1.5",
// gives no value.
std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// An absent value stays absent, and a value outside the inclusive bounds becomes absent, so "5"
// data bits with bounds 6 to 8 is treated like unreadable text.
std::optional<int> within(std::optional<int> value, int lowest, int highest)
{
    return value && *value >= lowest && *value <= highest ? value : std::nullopt;
}

/** A line setting the line cannot open without. */
int required(std::optional<int> value, const QString& text)
{
    if (!value)
        throw ConversionError(u"“%1”不是有效的整数值"_s.arg(text));
    return *value;
}

// A NULL column and an empty column both read as empty text.
QString text(const QSqlRecord& record, const QString& column)
{
    const QVariant value = record.value(column);
    return value.isNull() ? QString() : value.toString();
}

// Copies one row field by field; the two boolean columns go through QVariant::toBool, and a blank
// or missing protocol falls back to Protocols::Generic, which is why a model read from the table
// always has a protocol.
IndicatorModel modelOf(const QSqlRecord& r)
{
    IndicatorModel m;
    m.name = text(r, u"仪表型号"_s);
    m.wiring = text(r, u"接线方式说明"_s);
    m.selected = r.value(u"是否选择"_s).toBool();
    m.Commname = text(r, u"Commname"_s);
    m.Baudrate = text(r, u"Baudrate"_s);
    m.Parity = text(r, u"Parity"_s);
    m.Bytesize = text(r, u"Bytesize"_s);
    m.Stopbits = text(r, u"Stopbits"_s);
    m.Direction = r.value(u"Direction"_s).toBool();
    m.CountChar = text(r, u"CountChar"_s);
    m.StarChar = text(r, u"StarChar"_s);
    m.StarWeightChar = text(r, u"StarWeightChar"_s);
    m.WeightCharCount = text(r, u"WeightCharCount"_s);
    m.StarOrderChar = text(r, u"StarOrderChar"_s);
    m.OrderCharCount = text(r, u"OrderCharCount"_s);
    m.OrderChar1 = text(r, u"OrderChar1"_s);
    m.OrderChar2 = text(r, u"OrderChar2"_s);
    m.OrderChar3 = text(r, u"OrderChar3"_s);
    m.protocol = text(r, u"Protocol"_s).trimmed();
    if (m.protocol.isEmpty())
        m.protocol = Protocols::Generic;
    return m;
}

// Runs the query with bound values and builds a model from its first row only; further rows are
// ignored, and no row gives no model.
std::optional<IndicatorModel> firstModel(const QSqlDatabase& db, const QString& sql,
                                         const QVariantList& values)
{
    QSqlQuery q = Sql::exec(db, sql, values);
    if (!q.next())
        return std::nullopt;
    return modelOf(q.record());
}

} // namespace

FrameParameters IndicatorModel::frameParameters() const
{
    return FrameParameters::fromTexts(Direction, StarChar, StarWeightChar, WeightCharCount, StarOrderChar,
                                      OrderCharCount, OrderChar1);
}

ModelLine IndicatorModel::line() const
{
    ModelLine l;
    l.baudRate = wholeNumber(Baudrate);
    // Matches the trimmed text against each name ignoring case, so " even" gives Parity(2); no
    // match leaves parity empty.
    for (qsizetype p = 0; p < ParityNames.size(); ++p)
        if (ParityNames[p].compare(Parity.trimmed(), Qt::CaseInsensitive) == 0)
            l.parity = LineSettings::Parity(p);
    l.dataBits = within(wholeNumber(Bytesize), 6, 8);
    // Only 1 or 2 pass the bounds check; 1 maps to One and 2 to Two, and anything else leaves stop
    // bits empty.
    if (const std::optional<int> stop = within(wholeNumber(Stopbits), 1, 2))
        l.stopBits = *stop == 1 ? LineSettings::StopBits::One : LineSettings::StopBits::Two;
    l.readIntervalTimeout = wholeNumber(CountChar);
    return l;
}

void IndicatorModel::setLine(const LineSettings& s)
{
    Baudrate = QString::number(s.baudRate);
    Parity = parityName(s.parity);
    Bytesize = QString::number(s.dataBits);
    Stopbits = s.stopBits == LineSettings::StopBits::One ? u"1"_s : u"2"_s;
    CountChar = QString::number(s.readIntervalTimeout);
}

LineSettings IndicatorModel::stationLineSettings() const
{
    const ModelLine l = line();
    LineSettings s;
    s.portName = Commname;
    s.baudRate = required(l.baudRate, Baudrate);
    s.readIntervalTimeout = required(l.readIntervalTimeout, CountChar);
    // Unreadable parity, data-bits or stop-bits texts fall back to no parity, 8 data bits and two
    // stop bits rather than failing.
    s.parity = l.parity.value_or(LineSettings::Parity::None);
    s.dataBits = l.dataBits.value_or(8);
    s.stopBits = l.stopBits.value_or(LineSettings::StopBits::Two);
    return s;
}

QString parityName(LineSettings::Parity parity)
{
    return ParityNames.value(int(parity));
}

LineSettings consoleLineSettings(LineSettings previous, const QString& port, const QString& baud,
                                 const QString& parity, const QString& dataBits, const QString& stopBits,
                                 const QString& readInterval)
{
    // A throwaway model lets the console's boxes go through the same parsing as stored models.
    IndicatorModel boxes;
    boxes.Baudrate = baud;
    boxes.Parity = parity;
    boxes.Bytesize = dataBits;
    boxes.Stopbits = stopBits;
    boxes.CountChar = readInterval;
    const ModelLine l = boxes.line();
    // Starting from previous means a setting whose text does not parse keeps its last value; for
    // example, "9" data bits leaves previous.dataBits.
    LineSettings s = previous;
    s.portName = port;
    s.baudRate = required(l.baudRate, baud);
    // The console's parity box has no "Space": that text leaves the parity as it was.
    if (l.parity && *l.parity != LineSettings::Parity::Space)
        s.parity = *l.parity;
    s.dataBits = l.dataBits.value_or(previous.dataBits);
    s.stopBits = l.stopBits.value_or(previous.stopBits);
    s.readIntervalTimeout = required(l.readIntervalTimeout, readInterval);
    return s;
}

namespace IndicatorModels {

QStringList names(const QSqlDatabase& db)
{
    return Sql::texts(db, u"SELECT 仪表型号 FROM Com_parameter"_s);
}

std::optional<IndicatorModel> selected(const QSqlDatabase& db)
{
    return firstModel(db, u"SELECT * FROM Com_parameter WHERE 是否选择 = ?"_s, {true});
}

std::optional<IndicatorModel> find(const QSqlDatabase& db, const QString& name)
{
    return firstModel(db, u"SELECT * FROM Com_parameter WHERE 仪表型号 = ?"_s, {name.trimmed()});
}

void save(const QSqlDatabase& db, const IndicatorModel& m)
{
    // The trimmed name is both the lookup key and the stored name, so saving " A " updates the row
    // named "A".
    const QString name = m.name.trimmed();
    // The value order matches the placeholders of both the UPDATE and the INSERT below, ending
    // with the name; the two literal trues set the selected flag and ParityCheck. An empty
    // protocol is bound as a typed NULL, so COALESCE keeps the row's protocol on update and writes
    // 'generic' on insert.
    const QVariantList values{m.wiring,
                              true,
                              m.Commname,
                              m.Baudrate,
                              m.Parity,
                              true,
                              m.Bytesize,
                              m.Stopbits,
                              m.Direction,
                              m.CountChar,
                              m.StarChar,
                              m.StarWeightChar,
                              m.WeightCharCount,
                              m.StarOrderChar,
                              m.OrderCharCount,
                              m.OrderChar1,
                              m.OrderChar2,
                              m.OrderChar3,
                              m.protocol.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                   : QVariant(m.protocol),
                              name};
    Sql::inTransaction(db, [&] {
        const bool exists =
            !Sql::scalar(db, u"SELECT 仪表型号 FROM Com_parameter WHERE 仪表型号 = ?"_s, {name}).isNull();
        // Every row is unmarked first, so after the write the saved model is the only selected
        // one.
        Sql::exec(db, u"UPDATE Com_parameter SET 是否选择 = ?"_s, {false});
        if (exists) {
            Sql::exec(
                db,
                u"UPDATE Com_parameter SET 接线方式说明 = ?, 是否选择 = ?, Commname = ?, Baudrate = ?, "
                "Parity = ?, ParityCheck = ?, Bytesize = ?, Stopbits = ?, Direction = ?, CountChar = ?, "
                "StarChar = ?, StarWeightChar = ?, WeightCharCount = ?, StarOrderChar = ?, "
                "OrderCharCount = ?, OrderChar1 = ?, OrderChar2 = ?, OrderChar3 = ?, "
                "Protocol = COALESCE(?, Protocol) WHERE 仪表型号 = ?"_s,
                values);
        } else {
            Sql::exec(db,
                      u"INSERT INTO Com_parameter (接线方式说明, 是否选择, Commname, Baudrate, Parity, "
                      "ParityCheck, Bytesize, Stopbits, Direction, CountChar, StarChar, StarWeightChar, "
                      "WeightCharCount, StarOrderChar, OrderCharCount, OrderChar1, OrderChar2, OrderChar3, "
                      "Protocol, 仪表型号) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                      "COALESCE(?, 'generic'), ?)"_s,
                      values);
        }
    });
}

std::optional<IndicatorModel> selected(const DataModule& dm)
{
    // With a database of its own, the station uses the table's selection and the stored port.
    if (!dm.dialect().sharesOneDatabase())
        return selected(dm.Parameters());
    const IniFile ini(dm.iniPath());
    const QString name = ini.read(Option::StationModel);
    // An empty station entry in the INI file falls back to the table's selection; a name that
    // matches no row gives no model.
    std::optional<IndicatorModel> model =
        name.isEmpty() ? selected(dm.Parameters()) : find(dm.Parameters(), name);
    const QString port = ini.read(Option::StationPort);
    // The station's own port replaces the shared row's, but only when both a model and a port
    // entry exist.
    if (model && !port.isEmpty())
        model->Commname = port;
    return model;
}

void save(const DataModule& dm, const IndicatorModel& model)
{
    if (!dm.dialect().sharesOneDatabase()) {
        save(dm.Parameters(), model);
        return;
    }
    // The shared row keeps the other stations' choice and the port it had.
    const std::optional<IndicatorModel> stored = find(dm.Parameters(), model.name);
    // Restoring the stored port keeps one station's port out of the shared row; a model with no
    // row yet keeps its own port.
    IndicatorModel shared = model;
    if (stored)
        shared.Commname = stored->Commname;
    const QSqlDatabase db = dm.Parameters();
    // The previously selected names are read before save() clears them, so they can be restored
    // afterwards.
    const QStringList chosen =
        Sql::texts(db, u"SELECT 仪表型号 FROM Com_parameter WHERE 是否选择 = ?"_s, {true});
    save(db, shared);
    // The table's own selection stays with what the stations chose before (the first station's).
    if (!chosen.isEmpty())
        Sql::inTransaction(db, [&] {
            // Undoes save()'s selection and marks every earlier choice again; if nothing was
            // chosen before, the saved model remains the selected one.
            Sql::exec(db, u"UPDATE Com_parameter SET 是否选择 = ?"_s, {false});
            for (const QString& name : chosen)
                Sql::exec(db, u"UPDATE Com_parameter SET 是否选择 = ? WHERE 仪表型号 = ?"_s, {true, name});
        });
    // Written after the table, so an exception from the database leaves the INI file as it was;
    // only the name is trimmed.
    IniFile ini(dm.iniPath());
    ini.write(Option::StationModel, model.name.trimmed());
    ini.write(Option::StationPort, model.Commname);
}

} // namespace IndicatorModels
