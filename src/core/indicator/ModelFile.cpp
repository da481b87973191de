/*
 * Converts an IndicatorModel to and from the JSON settings file, checking the line settings
 * against the same bounds in both directions. Every rejection goes through refuse(), which throws
 * ConversionError with a common prefix. read() rebuilds the line texts through setLine(), so they
 * come out in the canonical spelling.
 */
#include "core/indicator/ModelFile.h"

#include "core/data/Errors.h"
#include "core/indicator/Protocols.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void refuse(const QString& why)
{
    throw ConversionError(u"设置文件无法读取：%1"_s.arg(why));
}

/** A setting of the model to write; refuses one that its text does not spell within bounds. */
int setting(std::optional<int> value, const QString& text, const QString& what, int lowest, int highest)
{
    // Bounds are inclusive, and the message quotes the original text, so an unreadable or zero
    // baud is reported as typed.
    if (!value || *value < lowest || *value > highest)
        refuse(u"%1“%2”不是有效的数值"_s.arg(what, text));
    return *value;
}

int numberIn(const QJsonObject& object, const QString& key, const QString& what, int lowest, int highest)
{
    const QJsonValue value = object.value(key);
    // The default -1 only matters for non-numbers, which isDouble already refuses; the floor test
    // rejects fractions such as 9600.5, and a quoted "9600" is refused as text.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number != std::floor(number) || number < lowest || number > highest)
        refuse(u"缺少有效的%1"_s.arg(what));
    return int(number);
}

QString textIn(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // A missing key reads as empty text, while any present non-string value, such as a number, is
    // refused.
    if (!value.isUndefined() && !value.isString())
        refuse(u"“%1”应是文字"_s.arg(key));
    return value.toString();
}

} // namespace

namespace ModelFile {

QByteArray write(const IndicatorModel& m)
{
    const ModelLine l = m.line();
    // Parity and stop bits are checked first because they are dereferenced below; the other
    // settings are checked by setting() while the object is built.
    if (!l.parity)
        refuse(u"校验位“%1”不是有效的数值"_s.arg(m.Parity));
    if (!l.stopBits)
        refuse(u"停止位“%1”不是有效的数值"_s.arg(m.Stopbits));
    const QJsonObject line{
        {u"baud"_s, setting(l.baudRate, m.Baudrate, u"波特率"_s, 1, 4000000)},
        {u"parity"_s, parityName(*l.parity)},
        {u"dataBits"_s, setting(l.dataBits, m.Bytesize, u"数据位"_s, 6, 8)},
        {u"stopBits"_s, *l.stopBits == LineSettings::StopBits::One ? 1 : 2},
        {u"readInterval"_s, setting(l.readIntervalTimeout, m.CountChar, u"一帧字符个数"_s, 0, 60000)},
    };
    const QJsonObject frame{
        {u"direction"_s, m.Direction},         {u"startChar"_s, m.StarChar},
        {u"weightOffset"_s, m.StarWeightChar}, {u"weightCount"_s, m.WeightCharCount},
        {u"signOffset"_s, m.StarOrderChar},    {u"signCount"_s, m.OrderCharCount},
        {u"underloadSign"_s, m.OrderChar1},    {u"stableMark"_s, m.OrderChar2},
        {u"motionMark"_s, m.OrderChar3},
    };
    // An empty protocol is written as generic so the file always names one, and the name is
    // trimmed as read() trims it.
    const QJsonObject root{
        {u"format"_s, Format},
        {u"version"_s, Version},
        {u"name"_s, m.name.trimmed()},
        {u"wiring"_s, m.wiring},
        {u"protocol"_s, m.protocol.isEmpty() ? Protocols::Generic : m.protocol},
        {u"line"_s, line},
        {u"frame"_s, frame},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

IndicatorModel read(const QByteArray& content)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        refuse(u"不是设置文件"_s);
    const QJsonObject root = document.object();
    if (root.value(u"format"_s).toString() != Format)
        refuse(u"不是设置文件"_s);
    // Versions from 1 up to this program's Version are accepted; a missing version or one below 1
    // is refused by numberIn, and a later one by the check here.
    if (numberIn(root, u"version"_s, u"版本号"_s, 1, 1000) > Version)
        refuse(u"文件来自更新的程序版本"_s);

    IndicatorModel m;
    m.name = textIn(root, u"name"_s).trimmed();
    if (m.name.isEmpty())
        refuse(u"缺少仪表型号"_s);
    m.wiring = textIn(root, u"wiring"_s);
    m.protocol = textIn(root, u"protocol"_s);
    if (!Protocols::find(m.protocol))
        refuse(u"未知的通讯协议“%1”"_s.arg(m.protocol));

    // A missing or non-object line reads as an empty object, whose settings are then refused as
    // missing.
    const QJsonObject line = root.value(u"line"_s).toObject();
    LineSettings s;
    s.baudRate = numberIn(line, u"baud"_s, u"波特率"_s, 1, 4000000);
    const QString parity = textIn(line, u"parity"_s);
    m.Parity = parity;
    // Parsing goes through line(), which ignores case, but the comparison with the canonical name
    // then refuses spellings such as "even" or " Odd".
    const std::optional<LineSettings::Parity> known = m.line().parity;
    if (!known || parityName(*known) != parity)
        refuse(u"缺少有效的校验位"_s);
    s.parity = *known;
    s.dataBits = numberIn(line, u"dataBits"_s, u"数据位"_s, 6, 8);
    s.stopBits = numberIn(line, u"stopBits"_s, u"停止位"_s, 1, 2) == 1 ? LineSettings::StopBits::One
                                                                       : LineSettings::StopBits::Two;
    s.readIntervalTimeout = numberIn(line, u"readInterval"_s, u"一帧字符个数"_s, 0, 60000);
    // setLine rewrites the numeric texts in canonical form; the port stays empty.
    m.setLine(s);

    const QJsonObject frame = root.value(u"frame"_s).toObject();
    // A missing or non-boolean direction counts as true, the same as the field's default.
    m.Direction = frame.value(u"direction"_s).toBool(true);
    m.StarChar = textIn(frame, u"startChar"_s);
    m.StarWeightChar = textIn(frame, u"weightOffset"_s);
    m.WeightCharCount = textIn(frame, u"weightCount"_s);
    m.StarOrderChar = textIn(frame, u"signOffset"_s);
    m.OrderCharCount = textIn(frame, u"signCount"_s);
    m.OrderChar1 = textIn(frame, u"underloadSign"_s);
    m.OrderChar2 = textIn(frame, u"stableMark"_s);
    m.OrderChar3 = textIn(frame, u"motionMark"_s);
    return m;
}

} // namespace ModelFile
