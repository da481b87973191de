#include "core/records/CommandJob.h"

#include "core/data/DataModule.h"
#include "core/platform/AppError.h"
#include "core/weighing/IndicatorReader.h"

#include <QDir>
#include <QTextStream>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace CommandJob {

void openFolder(DataModule& dm, const QString& folder)
{
    const DataModule::OpenResult opened = dm.open();
    if (opened == DataModule::OpenResult::Ok)
        return;
    const QString cause =
        opened == DataModule::OpenResult::MissingFile ? DataModule::MissingFileMessage : dm.lastOpenError();
    throw Refusal{Failed, u"无法打开程序目录 %1：%2"_s.arg(QDir::toNativeSeparators(folder), cause)};
}

int run(const std::function<int()>& job, QTextStream& err)
{
    try {
        return job();
    } catch (const Refusal& refusal) {
        err << u"weight: "_s << refusal.text << Qt::endl;
        return refusal.code;
    } catch (const AppError& e) {
        err << u"weight: "_s << e.text() << Qt::endl;
        return Failed;
    }
}

void openIndicator(IndicatorReader& reader, QTextStream& err)
{
    auto refusal = std::make_shared<QString>();
    QObject::connect(&reader, &IndicatorReader::problem,
                     [&err, refusal](IndicatorReader::Problem kind, const QString& text) {
                         if (kind == IndicatorReader::Problem::BlackBoxFailed)
                             err << u"weight: "_s << text << Qt::endl;
                         else
                             *refusal = text;
                     });
    if (!reader.LoadIndicatorSettings() || !reader.OpenPort())
        throw Refusal{Failed, *refusal};
}

} // namespace CommandJob
