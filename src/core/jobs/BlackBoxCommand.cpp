#include "core/jobs/BlackBoxCommand.h"

#include "core/curves/Detectors.h"
#include "core/jobs/CommandJob.h"
#include "core/weighing/IndicatorReader.h"

#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace BlackBoxCommand {
namespace {

QString lineOf(const RecordedLoad& load)
{
    const QString flags = Detectors::flagText(load.findings);
    return load.leftAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'\t' + QString::number(load.peak) + u'\t' +
           QString::number(load.readings) + u'\t' + (flags.isEmpty() ? u"-"_s : flags);
}

} // namespace

int run(const QString& folder, double seconds, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            // Nobody is on duty at a cabinet PC; the rows say so as the station does after log-off.
            const CommandJob::HeadlessScale scale(folder, u"无"_s, err);
            QObject::connect(scale.reader.get(), &IndicatorReader::loadRecorded,
                             [&](const RecordedLoad& load) { out << lineOf(load) << Qt::endl; });
            CommandJob::runUntilStopped(seconds);
            return 0;
        },
        err);
}

} // namespace BlackBoxCommand
