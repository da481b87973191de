#pragma once

#include "core/indicator/IndicatorModel.h"

#include <QByteArray>
#include <QString>

/*
 * An indicator model's settings as a small file, to take from one PC to another ("保存设置到文件",
 * "从文件读取设置"). The file is UTF-8 JSON:
 *
 *   {
 *     "format": "indicator-model", "version": 1,
 *     "name": "耀华 XK3190 tf0", "wiring": "…", "protocol": "yaohua-tf0",
 *     "line": { "baud": 9600, "parity": "None", "dataBits": 8, "stopBits": 1, "readInterval": 18 },
 *     "frame": { "direction": true, "startChar": "\u0002", "weightOffset": "2", "weightCount": "6",
 *                "signOffset": "1", "signCount": "1", "underloadSign": "-", "stableMark": "",
 *                "motionMark": "" }
 *   }
 *
 * "parity" is one of None, Odd, Even, Mark, Space; "stopBits" 1 or 2; "dataBits" 6 to 8; "readInterval"
 * the read time-out in milliseconds (0 or more). The frame texts are kept as typed; only the generic
 * protocol reads them. The port is not in the file: it is a fact of each PC.
 */
namespace ModelFile {

inline const QString Format = QStringLiteral("indicator-model");
constexpr int Version = 1;

/**
 * The model as a file's content. Throws ConversionError when its line settings are no valid numbers
 * (a file that could not be read back is never written).
 */
QByteArray write(const IndicatorModel& model);
/**
 * The model a file's content holds, with no port. Throws ConversionError naming what is wrong: no JSON
 * object, another format or a later version, an unknown protocol, a missing or invalid line setting.
 */
IndicatorModel read(const QByteArray& content);

} // namespace ModelFile
