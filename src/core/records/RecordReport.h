#pragma once

#include "core/reports/Expressions.h"
#include "core/reports/PreparedReport.h"

#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

class DataModule;
struct RecordStatement;

/**
 * The record report of the query window ("打印报表" and its design): the template 磅单/weight.fr3 of the
 * program folder over the records of a query as frxDBDataset1, with the titles and the four total lines
 * as its variables.
 */
struct RecordReport
{
    QString templateFile;
    QList<QSqlRecord> rows;
    ReportVariables variables;

    /**
     * Reads the statement's records, all of them, in its order. The tare, gross, net and count lines
     * (pz, mz, jz and cs) add up these rows, in the form of the query window's panes. Throws DbError.
     */
    static RecordReport prepare(const DataModule& dm, const RecordStatement& records, const QString& title1,
                                const QString& title2);
    /**
     * The report over rows already read, in the order given (the query grid's, as sorted there); the
     * four lines add up these rows.
     */
    static RecordReport ofRows(const DataModule& dm, QList<QSqlRecord> rows, const QString& title1,
                               const QString& title2);

    /**
     * The pages, with `now` as the report's time. A missing or unreadable template gives an empty
     * report whose warnings say why, as it always has.
     */
    PreparedReport layOut(const QDateTime& now) const;

    /**
     * The report's first title as the settings file holds it ([title] title1); while that is unset or
     * still the shipped placeholder, the site's name ([Application] 单位名称) when it has one.
     */
    static QString firstTitle(const QString& iniPath);
};
