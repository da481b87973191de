#pragma once

#include "gui/widgets/RecordMarks.h"

#include <QColor>

class DataModule;

/**
 * Marks the records of a grid that fail the journal's check (RecordCheck): a window paints such a row
 * in Colour, and the grid's tooltip over it gives the reason.
 */
class JournalMarks final : public RecordMarks
{
public:
    inline static const QColor Colour{255, 110, 110};

    JournalMarks(DataModule& dm, QAbstractItemView* view);

    /** Why the record fails; empty when it passes (or cannot be checked now). */
    QString problem(qlonglong number) { return finding(number); }
};
