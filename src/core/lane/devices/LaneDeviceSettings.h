#pragma once

#include "core/lane/LaneDevices.h"
#include "core/platform/SerialLine.h"

#include <QList>
#include <QString>
#include <QStringList>

class IniFile;

/** How the program reaches the relay board. */
enum class RelayTransport { Tcp, Rtu };

/** The camera listener: where the cameras push their results. */
struct CameraSettings
{
    QString listenAddress = QStringLiteral("127.0.0.1");
    int port = 8700;
    QString path = QStringLiteral("/lane/plate");
    QString entryCamera = QStringLiteral("entry");
    QString exitCamera = QStringLiteral("exit");

    /** The configured camera names, empty ones left out. */
    QStringList names() const;
};

/** The serial parameters as Option.ini keeps them, before they are read part by part. */
inline const QString DefaultLineText = QStringLiteral("9600,N,8,1");

struct CardReaderSettings
{
    /** Empty: no reader fitted. */
    LineSettings line;
    /** The parameters as written (see problems()); `line` holds what they read as. */
    QString lineText = DefaultLineText;
    /** The same card read again within this many milliseconds is reported once. */
    int repeatMs = 3000;
    /** How often a closed line is tried again (not a key of Option.ini). */
    int reopenMs = 3000;
};

struct RelaySettings
{
    /** The keys of the coils in Option.ini, in the order of RelayBoard::Output. */
    inline static const QStringList CoilKeys{QStringLiteral("入口道闸线圈"), QStringLiteral("出口道闸线圈"),
                                             QStringLiteral("红灯线圈"), QStringLiteral("绿灯线圈")};
    /** The keys of the inputs in Option.ini, in the order of RelayBoard::Input. */
    inline static const QStringList InputKeys{
        QStringLiteral("前红外输入"),       QStringLiteral("后红外输入"),
        QStringLiteral("入口地感输入"),     QStringLiteral("出口地感输入"),
        QStringLiteral("入口道闸到位输入"), QStringLiteral("出口道闸到位输入")};

    RelayTransport transport = RelayTransport::Tcp;
    QString host = QStringLiteral("127.0.0.1");
    int port = 502;
    /** The serial line of Modbus RTU. */
    LineSettings line;
    /** The line's parameters as written (see problems()). */
    QString lineText = DefaultLineText;
    int unitId = 1;
    /** Coil numbers, in the order of RelayBoard::Output. */
    QList<int> coils{0, 1, 2, 3};
    /** Discrete-input numbers, in the order of RelayBoard::Input; -1: not wired. */
    QList<int> inputs{0, 1, 2, 3, 4, 5};
    int pollMs = 50;
    /** No answer within this time counts as a lost board. */
    int timeoutMs = 500;
    /** The wait before connecting again after the board was lost. */
    int reconnectMs = 2000;

    int coil(RelayBoard::Output output) const { return coils.value(int(output), -1); }
    int input(RelayBoard::Input input) const { return inputs.value(int(input), -1); }
};

struct LedSettings
{
    /** Empty: no board fitted. */
    LineSettings line;
    /** The line's parameters as written (see problems()). */
    QString lineText = DefaultLineText;
    /** How often a closed line is tried again (not a key of Option.ini). */
    int reopenMs = 3000;
};

/** What the lane shows and says at one of its moments. */
struct LanePrompt
{
    /** The moment's name as the settings keys carry it ("请上磅" …). */
    QString name;
    QString line1;
    QString line2;
    /** A text to speak, or the path of a .wav file to play instead; empty: silent. */
    QString voice;
};

/**
 * Every device setting of an unattended lane, section [无人值守] of Option.ini. Prompt texts may hold
 * {plate}, {reason} and {weight}, which LanePrompt users fill in through fillPrompt.
 */
struct LaneDeviceSettings
{
    CameraSettings camera;
    CardReaderSettings cardReader;
    RelaySettings relays;
    LedSettings led;
    QList<LanePrompt> prompts = defaultPrompts();

    /** The prompt of that name; an empty prompt when there is none. */
    LanePrompt prompt(const QString& name) const;

    static QList<LanePrompt> defaultPrompts();
    /** Out-of-range numbers read as their defaults. */
    static LaneDeviceSettings read(const IniFile& ini);
    /**
     * The devices Option.ini sets up (车牌相机, 读卡器, 继电器板, LED屏), by the keys that name where they
     * are; empty when [无人值守] names none and the lane would run on defaults alone.
     */
    static QStringList configuredDevices(const IniFile& ini);
    void write(IniFile& ini) const;
    /**
     * Why these settings cannot run a lane, in the order the set-up window checks: the listen address,
     * the camera names, each line's parameter text (one that reads back otherwise than written), the
     * relay board's port or address, a coil used twice. Empty when none.
     */
    QStringList problems() const;
};

/** The text with {plate}, {reason} and {weight} replaced. */
QString fillPrompt(QString text, const QString& plate, const QString& reason = {},
                   const QString& weight = {});

/** "9600,N,8,1" and back, the way the settings keep a serial line. */
QString lineSettingsText(const LineSettings& line);
LineSettings lineSettingsFromText(const QString& port, const QString& text);
