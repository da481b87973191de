#pragma once

#include "core/indicator/FrameRule.h"
#include "core/platform/SerialLine.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

/** The line settings an indicator model's texts spell; each is empty where its text spells none. */
struct ModelLine
{
    std::optional<qint32> baudRate;
    std::optional<LineSettings::Parity> parity;
    std::optional<int> dataBits;
    std::optional<LineSettings::StopBits> stopBits;
    std::optional<int> readIntervalTimeout;
};

/**
 * One row of `Com_parameter`: an indicator model's line settings, frame parameters and protocol. Every value
 * is kept as the text the user typed; numbers are converted only where they are used.
 */
struct IndicatorModel
{
    QString name;   // 仪表型号
    QString wiring; // 接线方式说明
    bool selected = false;
    QString Commname;
    QString Baudrate;
    QString Parity;
    QString Bytesize;
    QString Stopbits;
    bool Direction = true;
    QString CountChar;
    QString StarChar;
    QString StarWeightChar;
    QString WeightCharCount;
    QString StarOrderChar;
    QString OrderCharCount;
    QString OrderChar1;
    QString OrderChar2;
    QString OrderChar3;
    /**
     * The protocol name (Protocols::names()). Read from the table it is never empty; left empty by a
     * caller that does not choose one, saving keeps what the table has (a new model gets "generic").
     */
    QString protocol;

    FrameParameters frameParameters() const;
    /**
     * Reads the line-setting texts (Baudrate, Parity, Bytesize, Stopbits, CountChar): whole numbers with
     * blanks around them; a parity name (None, Odd, Even, Mark, Space) in any letter case; data bits 6 to
     * 8; stop bits 1 or 2.
     */
    ModelLine line() const;
    /** Writes the line settings but the port, as texts that line() reads back ("9600", "Even", "7", "1"). */
    void setLine(const LineSettings& settings);
    /**
     * The line settings the weighing station opens its port with. Throws ConversionError when the baud
     * rate or the read-interval time-out (`CountChar`) is not an integer.
     */
    LineSettings stationLineSettings() const;
};

/** A parity as models spell it: None, Odd, Even, Mark or Space. */
QString parityName(LineSettings::Parity parity);

/**
 * The line settings the test console derives from its boxes, starting from the settings it used last:
 * a parity, data-bits or stop-bits text it does not know leaves that setting as it was. Throws
 * ConversionError when the baud rate or the read-interval time-out is not an integer.
 */
LineSettings consoleLineSettings(LineSettings previous, const QString& port, const QString& baud,
                                 const QString& parity, const QString& dataBits, const QString& stopBits,
                                 const QString& readInterval);

/** The table of indicator models in the parameter database; failures throw DbError. */
class DataModule;

namespace IndicatorModels {

inline const QString NewModelItem = QStringLiteral("新建一个型号");

/** Every model name in table order. */
QStringList names(const QSqlDatabase& db);
/** The selected model (the first, should several be marked). */
std::optional<IndicatorModel> selected(const QSqlDatabase& db);
/** The model of that name, looked up without surrounding blanks. */
std::optional<IndicatorModel> find(const QSqlDatabase& db, const QString& name);
/**
 * Saves the model under its name without surrounding blanks (updating that row, or inserting one) and
 * makes it the only selected model, in one transaction.
 */
void save(const QSqlDatabase& db, const IndicatorModel& model);

/**
 * On a database server every station reads the one table of models, but which model a station uses
 * and on which port are facts of its own PC (Option::StationModel, Option::StationPort). On SQLite
 * (and for a station that chose nothing yet) the table's selected model and its port hold.
 */
std::optional<IndicatorModel> selected(const DataModule& dm);
/** save(); on a server the station's own choice is written to Option.ini and other stations keep theirs. */
void save(const DataModule& dm, const IndicatorModel& model);

} // namespace IndicatorModels
