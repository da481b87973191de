#include "core/lane/devices/DeviceLog.h"

#include "core/data/DataModule.h"
#include "core/platform/AppError.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

DeviceLog operationLog(DataModule& dm)
{
    return [&dm](const QString& device, const QString& text) {
        // A database that is away must not take the device down with it; the warning keeps the line.
        try {
            dm.WriteLog(u"无人值守"_s, device, text);
        } catch (const AppError& e) {
            qWarning().noquote() << device << text << e.text();
        }
    };
}

void report(const DeviceLog& log, const QString& device, const QString& text)
{
    if (log)
        log(device, text);
    else
        qWarning().noquote() << device << text;
}
