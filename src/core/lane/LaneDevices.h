#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The devices of an unattended lane, each a seam: the lane's logic talks only to these, the real
// implementations speak the wire protocols, and unit tests put in-memory fakes in their place.
// Every device reports losing and regaining its connection, so the lane can stop safely and resume.

/** One result pushed by a plate camera with on-board recognition. */
struct PlateReading
{
    /** The camera's configured name ("entry", "exit" …). */
    QString camera;
    QString plate;
    /** The plate's colour as the camera names it ("蓝", "黄" …); may be empty. */
    QString color;
    /** 0 to 1. */
    double confidence = 0;
    /** The camera's JPEG picture of the vehicle; may be empty. */
    QByteArray image;
};

/** Something every lane device has: a name for the monitor and a connection state. */
class LaneDevice : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaneDevice)

public:
    explicit LaneDevice(QObject* parent = nullptr) : QObject(parent) {}
    ~LaneDevice() override = default;

    /** Opens the connection (or starts listening); false with lastError() when it cannot. */
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isConnected() const = 0;
    /** Why the device is not connected, in Chinese for the monitor; empty when it is. */
    virtual QString lastError() const = 0;

Q_SIGNALS:
    /** The connection came or went; the lane stops safely while a device it needs is away. */
    void connectionChanged(bool connected);
};

/** Plate cameras: the listener that receives every configured camera's pushes. */
class PlateCamera : public LaneDevice
{
    Q_OBJECT

public:
    using LaneDevice::LaneDevice;

Q_SIGNALS:
    void plateRead(const PlateReading& reading);
};

/** A card reader on a serial line: one card number per line. */
class CardReader : public LaneDevice
{
    Q_OBJECT

public:
    using LaneDevice::LaneDevice;

Q_SIGNALS:
    /** The card number as read (hex or decimal digits), without the line end. */
    void cardRead(const QString& card);
};

/**
 * The relay board: outputs (coils) for barriers and lights, inputs (discrete inputs) for the position
 * beams, ground loops and, where fitted, the barriers' limit switches.
 */
class RelayBoard : public LaneDevice
{
    Q_OBJECT

public:
    enum class Output { EntryBarrier, ExitBarrier, RedLight, GreenLight };
    enum class Input { BeamFront, BeamBack, EntryLoop, ExitLoop, EntryBarrierUp, ExitBarrierUp };

    using LaneDevice::LaneDevice;

    /** Switches an output; the board confirms it through outputChanged. */
    virtual void setOutput(Output output, bool on) = 0;
    virtual bool output(Output output) const = 0;
    /** An input's last known state; a beam input is true while the beam is broken. */
    virtual bool input(Input input) const = 0;
    /** Whether the site wired this input (limit switches are optional). */
    virtual bool hasInput(Input input) const = 0;

Q_SIGNALS:
    void outputChanged(RelayBoard::Output output, bool on);
    void inputChanged(RelayBoard::Input input, bool on);
};

/** The LED board at the lane: two lines of up to 16 characters. */
class LedBoard : public LaneDevice
{
    Q_OBJECT

public:
    using LaneDevice::LaneDevice;

    virtual void show(const QString& line1, const QString& line2) = 0;
};

/** The lane's voice: speaks a text, or plays a site's recording for a state. */
class Voice : public LaneDevice
{
    Q_OBJECT

public:
    using LaneDevice::LaneDevice;

    /** Speaks the text (a .wav file when the text names one); a new text cuts the one before. */
    virtual void say(const QString& text) = 0;
};

/**
 * The devices one lane runs on. Nothing is owned here: the factory parents the real devices to an
 * owner it is given, tests keep their fakes. A device the site has not fitted (a card reader or LED
 * board with no port set) is null.
 */
struct LaneDeviceSet
{
    PlateCamera* camera = nullptr;
    CardReader* cardReader = nullptr;
    RelayBoard* relays = nullptr;
    LedBoard* led = nullptr;
    Voice* voice = nullptr;
};
