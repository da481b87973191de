/*
 * Gives RecordMarks a check that runs the journal's record check on one record number and returns
 * that record's finding.
 */
#include "gui/journal/JournalMarks.h"

#include "core/data/DataModule.h"
#include "core/journal/JournalCheck.h"

using namespace Qt::Literals::StringLiterals;

JournalMarks::JournalMarks(DataModule& dm, QAbstractItemView* view)
    : RecordMarks(view, u"称重记录校验失败"_s, [&dm](qlonglong number) {
          return JournalCheck::recordProblems(dm.weightdatabase(), dm.dialect(), dm.ProgramFolder(), {number})
              .value(number);
      })
{}
