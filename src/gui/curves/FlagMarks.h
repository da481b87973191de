#pragma once

#include "gui/widgets/RecordMarks.h"

class DataModule;

/**
 * Marks the records of a grid that a flagged load belongs to: a window paints such a row in
 * CurveView::FlaggedColour, and the grid's tooltip over it gives the detectors' figures.
 */
class FlagMarks final : public RecordMarks
{
public:
    FlagMarks(DataModule& dm, QAbstractItemView* view);

    /** The flags' figures of the record; empty when it is not flagged (or cannot be looked up now). */
    QString details(qlonglong number) { return finding(number); }
};
