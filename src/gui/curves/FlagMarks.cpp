#include "gui/curves/FlagMarks.h"

#include "core/curves/FlaggedLoads.h"

using namespace Qt::Literals::StringLiterals;

FlagMarks::FlagMarks(DataModule& dm, QAbstractItemView* view)
    : RecordMarks(view, u"异常称重"_s, [&dm](qlonglong number) {
          return FlaggedLoads::flaggedRecords(dm, {number}).value(number);
      })
{}
