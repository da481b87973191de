#pragma once

#include <QString>
#include <functional>

class DataModule;

/**
 * Where a lane device reports what it refused or lost: the device's name for the monitor ("车牌相机" …)
 * and the text. An empty log writes to the program's warning output.
 */
using DeviceLog = std::function<void(const QString& device, const QString& text)>;

/** Writes each report as a row of the operation log (operator "无人值守"). */
DeviceLog operationLog(DataModule& dm);

/** Calls the log, or writes a warning when there is none. */
void report(const DeviceLog& log, const QString& device, const QString& text);
