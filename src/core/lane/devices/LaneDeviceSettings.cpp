/*
 * Reads, writes and checks the device settings of an unattended lane, all under one INI section.
 * read() begins from the defaults of each struct and overrides only keys that are present and in
 * range. write() stores the parsed values back. problems() turns the raw serial texts kept by
 * read() into messages the user can act on. lineSettingsText and lineSettingsFromText convert
 * between a LineSettings and its "baud,parity,bits,stop" text; checking, reading and writing all
 * go through them.
 */
#include "core/lane/devices/LaneDeviceSettings.h"

#include "core/data/IniFile.h"

#include <QHostAddress>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Section = u"无人值守"_s;

const QStringList& CoilKeys = RelaySettings::CoilKeys;
const QStringList& InputKeys = RelaySettings::InputKeys;

const char ParityLetters[] = "NOEMS";

// A value outside low..high falls back to def, not to the nearer bound. For example, 监听端口=70000
// reads as the default 8700, not 65535.
int readBounded(const IniFile& ini, const QString& key, int def, int low, int high)
{
    const int value = ini.readInteger(Section, key, def);
    return value >= low && value <= high ? value : def;
}

QString readText(const IniFile& ini, const QString& key, const QString& def)
{
    return ini.readString(Section, key, def).trimmed();
}

QString readLineText(const IniFile& ini, const QString& paramsKey)
{
    // An empty value has always read as 9600,N,8,1, as for a line not fitted.
    const QString text = readText(ini, paramsKey, DefaultLineText);
    return text.isEmpty() ? DefaultLineText : text;
}

LineSettings readLine(const IniFile& ini, const QString& portKey, const QString& paramsKey)
{
    // The port has no default, so a missing key gives an empty port name. The factory takes that
    // to mean the device is not fitted.
    return lineSettingsFromText(readText(ini, portKey, {}), readLineText(ini, paramsKey));
}

/** Reading falls back to 9600,N,8,1 part by part: a text that does not come back as written was wrong. */
void checkLineText(const QString& what, const QString& written, QStringList& problems)
{
    // A text passes only if it reads back unchanged. "9600, n,8,1" normalises to "9600,N,8,1" and
    // passes. "9600,X,8,1" reads back with N and fails. "9600,N,8,1.5" also fails, because only
    // "2" selects two stop bits.
    const QString text = written.simplified().remove(u' ').toUpper();
    if (lineSettingsText(lineSettingsFromText(QString(), text)) != text)
        problems << u"%1“%2”不正确，应如 9600,N,8,1（波特率,校验,数据位,停止位）"_s.arg(what, written);
}

void writeLine(IniFile& ini, const QString& portKey, const QString& paramsKey, const LineSettings& line)
{
    // The parsed line is written, not the raw text, so a bad parameter text is saved in its
    // fallback form.
    ini.writeString(Section, portKey, line.portName);
    ini.writeString(Section, paramsKey, lineSettingsText(line));
}

QString promptKey(const QString& name, const QString& part)
{
    return name + u'_' + part;
}

} // namespace

QStringList CameraSettings::names() const
{
    QStringList out;
    // Empty names and a repeated name are dropped, with entry first: "gate" and "gate" give just
    // ["gate"].
    for (const QString& name : {entryCamera, exitCamera})
        if (!name.isEmpty() && !out.contains(name))
            out << name;
    return out;
}

QList<LanePrompt> LaneDeviceSettings::defaultPrompts()
{
    return {
        {u"空闲"_s, u"欢迎光临"_s, u"无人值守称重"_s, QString()},
        {u"识别"_s, u"{plate}"_s, u"正在核验"_s, QString()},
        {u"请上磅"_s, u"{plate}"_s, u"请上磅"_s, u"请上磅"_s},
        {u"称重中"_s, u"{plate}"_s, u"称重中，请稍候"_s, QString()},
        {u"称重完成"_s, u"{plate} {weight}"_s, u"称重完成，请下磅"_s, u"称重完成，请下磅"_s},
        {u"拒绝"_s, u"{plate}"_s, u"{reason}"_s, u"{reason}"_s},
    };
}

LanePrompt LaneDeviceSettings::prompt(const QString& name) const
{
    // The first prompt with that name wins. An unknown name gives an empty prompt carrying the
    // name, so callers never need a null check.
    for (const LanePrompt& p : prompts)
        if (p.name == name)
            return p;
    return {name, {}, {}, {}};
}

LaneDeviceSettings LaneDeviceSettings::read(const IniFile& ini)
{
    LaneDeviceSettings s;
    CameraSettings& c = s.camera;
    c.listenAddress = readText(ini, u"监听地址"_s, c.listenAddress);
    c.port = readBounded(ini, u"监听端口"_s, c.port, 1, 65535);
    c.path = readText(ini, u"推送路径"_s, c.path);
    // The push path is kept absolute so it can be matched against the URL path: "lane/plate"
    // becomes "/lane/plate".
    if (!c.path.startsWith(u'/'))
        c.path.prepend(u'/');
    c.entryCamera = readText(ini, u"入口相机"_s, c.entryCamera);
    c.exitCamera = readText(ini, u"出口相机"_s, c.exitCamera);

    s.cardReader.line = readLine(ini, u"读卡器串口"_s, u"读卡器参数"_s);
    s.cardReader.lineText = readLineText(ini, u"读卡器参数"_s);
    s.cardReader.repeatMs = readBounded(ini, u"重复读卡间隔"_s, s.cardReader.repeatMs, 0, 600000);

    RelaySettings& r = s.relays;
    // Any value other than RTU, in any case, reads as TCP, including a misspelt one.
    r.transport = readText(ini, u"继电器连接"_s, u"TCP"_s).compare(u"RTU"_s, Qt::CaseInsensitive) == 0
                      ? RelayTransport::Rtu
                      : RelayTransport::Tcp;
    r.host = readText(ini, u"继电器地址"_s, r.host);
    r.port = readBounded(ini, u"继电器端口"_s, r.port, 1, 65535);
    r.line = readLine(ini, u"继电器串口"_s, u"继电器参数"_s);
    r.lineText = readLineText(ini, u"继电器参数"_s);
    r.unitId = readBounded(ini, u"继电器站号"_s, r.unitId, 0, 247);
    for (int i = 0; i < CoilKeys.size(); ++i)
        r.coils[i] = readBounded(ini, CoilKeys[i], r.coils[i], 0, 65535);
    for (int i = 0; i < InputKeys.size(); ++i)
        r.inputs[i] = readBounded(ini, InputKeys[i], r.inputs[i], -1, 65535);
    r.pollMs = readBounded(ini, u"轮询间隔"_s, r.pollMs, 10, 60000);
    r.timeoutMs = readBounded(ini, u"继电器超时"_s, r.timeoutMs, 50, 60000);
    r.reconnectMs = readBounded(ini, u"重连间隔"_s, r.reconnectMs, 100, 600000);

    s.led.line = readLine(ini, u"LED串口"_s, u"LED参数"_s);
    s.led.lineText = readLineText(ini, u"LED参数"_s);

    // Only the prompts named in defaultPrompts are looked up, so keys for other names are ignored.
    // Display lines keep their spaces; only the voice text is trimmed.
    for (LanePrompt& p : s.prompts) {
        p.line1 = ini.readString(Section, promptKey(p.name, u"显示1"_s), p.line1);
        p.line2 = ini.readString(Section, promptKey(p.name, u"显示2"_s), p.line2);
        p.voice = ini.readString(Section, promptKey(p.name, u"语音"_s), p.voice).trimmed();
    }
    return s;
}

QStringList LaneDeviceSettings::configuredDevices(const IniFile& ini)
{
    static const QList<std::pair<QString, QStringList>> keys{
        {u"车牌相机"_s, {u"监听地址"_s, u"监听端口"_s, u"推送路径"_s, u"入口相机"_s}},
        {u"读卡器"_s, {u"读卡器串口"_s}},
        {u"继电器板"_s, {u"继电器地址"_s, u"继电器端口"_s, u"继电器串口"_s}},
        {u"LED屏"_s, {u"LED串口"_s}}};
    QStringList out;
    // A device counts as configured when any one of its keys holds a non-blank value.
    for (const auto& [device, names] : keys)
        if (std::any_of(names.begin(), names.end(), [&](const QString& key) {
                return !ini.readString(Section, key, QString()).trimmed().isEmpty();
            }))
            out << device;
    return out;
}

void LaneDeviceSettings::write(IniFile& ini) const
{
    ini.writeString(Section, u"监听地址"_s, camera.listenAddress);
    ini.writeInteger(Section, u"监听端口"_s, camera.port);
    ini.writeString(Section, u"推送路径"_s, camera.path);
    ini.writeString(Section, u"入口相机"_s, camera.entryCamera);
    ini.writeString(Section, u"出口相机"_s, camera.exitCamera);

    writeLine(ini, u"读卡器串口"_s, u"读卡器参数"_s, cardReader.line);
    ini.writeInteger(Section, u"重复读卡间隔"_s, cardReader.repeatMs);

    ini.writeString(Section, u"继电器连接"_s, relays.transport == RelayTransport::Rtu ? u"RTU"_s : u"TCP"_s);
    ini.writeString(Section, u"继电器地址"_s, relays.host);
    ini.writeInteger(Section, u"继电器端口"_s, relays.port);
    writeLine(ini, u"继电器串口"_s, u"继电器参数"_s, relays.line);
    ini.writeInteger(Section, u"继电器站号"_s, relays.unitId);
    // An index missing from the list is written as -1.
    for (int i = 0; i < CoilKeys.size(); ++i)
        ini.writeInteger(Section, CoilKeys[i], relays.coils.value(i, -1));
    for (int i = 0; i < InputKeys.size(); ++i)
        ini.writeInteger(Section, InputKeys[i], relays.inputs.value(i, -1));
    ini.writeInteger(Section, u"轮询间隔"_s, relays.pollMs);
    ini.writeInteger(Section, u"继电器超时"_s, relays.timeoutMs);
    ini.writeInteger(Section, u"重连间隔"_s, relays.reconnectMs);

    writeLine(ini, u"LED串口"_s, u"LED参数"_s, led.line);

    for (const LanePrompt& p : prompts) {
        ini.writeString(Section, promptKey(p.name, u"显示1"_s), p.line1);
        ini.writeString(Section, promptKey(p.name, u"显示2"_s), p.line2);
        ini.writeString(Section, promptKey(p.name, u"语音"_s), p.voice);
    }
}

QStringList LaneDeviceSettings::problems() const
{
    QStringList out;
    // The address must parse as an IP literal; host names are not accepted here.
    if (QHostAddress(camera.listenAddress).isNull())
        out << u"监听地址“%1”不是有效的IP地址"_s.arg(camera.listenAddress);
    if (!camera.entryCamera.isEmpty() && camera.entryCamera == camera.exitCamera)
        out << u"入口相机和出口相机不能同名"_s;
    checkLineText(u"读卡器参数"_s, cardReader.lineText, out);
    checkLineText(u"继电器串口参数"_s, relays.lineText, out);
    if (relays.transport == RelayTransport::Rtu && relays.line.portName.isEmpty())
        out << u"Modbus RTU 需要选择继电器板的串口"_s;
    if (relays.transport == RelayTransport::Tcp && relays.host.isEmpty())
        out << u"Modbus TCP 需要填写继电器板的IP地址"_s;
    // One coil switching two things would raise a barrier when a light should go on.
    for (int i = 0; i < CoilKeys.size(); ++i)
        for (int j = i + 1; j < CoilKeys.size(); ++j)
            if (relays.coil(RelayBoard::Output(i)) == relays.coil(RelayBoard::Output(j)))
                out << u"%1和%2不能是同一个线圈"_s.arg(CoilKeys[i], CoilKeys[j]);
    checkLineText(u"LED参数"_s, led.lineText, out);
    return out;
}

QString fillPrompt(QString text, const QString& plate, const QString& reason, const QString& weight)
{
    // The placeholders are replaced in turn. With plate "A123" and weight "30.5", "{plate}
    // {weight}" gives "A123 30.5".
    return text.replace(u"{plate}"_s, plate).replace(u"{reason}"_s, reason).replace(u"{weight}"_s, weight);
}

QString lineSettingsText(const LineSettings& line)
{
    // The parity letter is the character at the enum's index in ParityLetters. Stop bits are
    // written as 2 or 1, matching what lineSettingsFromText accepts.
    return u"%1,%2,%3,%4"_s.arg(line.baudRate)
        .arg(QChar::fromLatin1(ParityLetters[int(line.parity)]))
        .arg(line.dataBits)
        .arg(line.stopBits == LineSettings::StopBits::Two ? 2 : 1);
}

LineSettings lineSettingsFromText(const QString& port, const QString& text)
{
    // A part that does not read keeps the usual 9600,N,8,1 value for that part.
    LineSettings line;
    line.portName = port;
    // Missing parts read as empty and keep their defaults. For example, "19200,e,7,2" gives 19200,
    // E, 7 and two stop bits.
    const QStringList parts = text.split(u',');
    bool ok = false;
    const int baud = parts.value(0).trimmed().toInt(&ok);
    if (ok && baud > 0)
        line.baudRate = baud;
    const QString parity = parts.value(1).trimmed().toUpper();
    // Only a single letter found in ParityLetters is accepted, and its position becomes the Parity
    // value. "NONE" or an empty part keeps the default.
    const int parityIndex =
        parity.size() == 1 ? int(QByteArray(ParityLetters).indexOf(parity[0].toLatin1())) : -1;
    if (parityIndex >= 0)
        line.parity = LineSettings::Parity(parityIndex);
    const int bits = parts.value(2).trimmed().toInt(&ok);
    // Data bits outside 5..8 are ignored rather than clamped.
    if (ok && bits >= 5 && bits <= 8)
        line.dataBits = bits;
    // Only the exact text "2" selects two stop bits; any other text leaves stopBits unchanged.
    if (parts.value(3).trimmed() == u"2"_s)
        line.stopBits = LineSettings::StopBits::Two;
    return line;
}
