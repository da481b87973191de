#pragma once

#include <QString>

class QTextStream;

/** The options of `weight --folder DIR --summary OUT …`, as typed. */
struct SummaryCommandArguments
{
    QString folder;
    QString out;
    QString from;
    QString to;
    /** One field or several joined by commas, as a combination of the summary window. */
    QString grouping;
    QString timeColumn = QStringLiteral("毛重时间");
};

/**
 * Writes the summary window's result for the range (group rows, the total row last) into `out` as an
 * .xlsx workbook (numbers as numbers), a .csv file (UTF-8 with a byte-order mark) or a .pdf page of the
 * grid with the title, the period and the site's name, and prints the number of groups on `out`'s
 * stream. Returns the exit code: 0 done; 2 for a wrong argument (an unknown extension, a missing
 * grouping); 1 for an unknown column, a bad time, a folder, database or file that fails. On any error
 * the message goes to `err` and no file is written.
 */
int runSummaryCommand(const SummaryCommandArguments& args, QTextStream& out, QTextStream& err);
