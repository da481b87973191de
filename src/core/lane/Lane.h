#pragma once

#include "core/lane/LaneDevices.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

class Clock;
class DataModule;
class IndicatorReader;
class TicketPrinter;
struct AppContext;

/**
 * What one lane event records: every change of the lane's state, with the vehicle it concerns and why.
 * Kept in the lane event table and shown in the monitor's event list.
 */
struct LaneEvent
{
    QDateTime time;
    /** The lane's name ([无人值守] 车道名称). */
    QString lane;
    /** The state entered, by its Chinese name (Lane::stateName). */
    QString state;
    QString plate;
    QString reason;
};

/** How a vehicle left the lane: one line of `weight --lane`. */
struct LaneOutcome
{
    enum class Kind { First, Second, OnePass, Refused };

    QDateTime time;
    QString plate;
    Kind kind = Kind::Refused;
    /** The record number saved; empty when nothing was saved. */
    QString record;
    /** The net weight of a second or one-pass weighing (the weight of a first one). */
    double net = 0;
    /** Why the vehicle was refused. */
    QString reason;

    /** "first", "second", "onepass" or "refused". */
    static QString kindName(Kind kind);
    /** yyyy-MM-dd HH:mm:ss, plate, kind, record number or "-", net or reason, separated by tabs. */
    QString line() const;
};

/**
 * The unattended lane: identifies a vehicle at the entry (plate camera, card, or both), checks it
 * against the vehicle register and the open dispatch orders, lets it onto the scale, waits until it is
 * in position and its weight has settled, weighs it through the station's session rules, prints the
 * ticket, lets it off and waits for the scale to clear. Every wait has a time limit. A refused vehicle
 * (and any fault of its cycle) keeps the barriers shut, saves nothing and waits for the operator. A
 * device that disconnects stops the lane safely (barriers shut, red light) until it is back. A vehicle
 * identified while the lane is busy is taken next. Every change of state is written to the lane event
 * table and the journal.
 */
class Lane final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Lane)

public:
    enum class State {
        /** Not started, or stopped. */
        Stopped,
        /** Waiting for a vehicle. */
        Idle,
        /** One identification arrived; waiting for the other (dual identification). */
        Identifying,
        /** Entry barrier up: waiting for the vehicle to drive on and stand between the beams. */
        Entering,
        /** In position: waiting for the weight to settle. */
        Weighing,
        /** Weighed: exit barrier up, waiting for the scale to clear. */
        Leaving,
        /** Refused or faulted: barriers shut, waiting for the operator's 放行 or 拒绝. */
        WaitingOperator,
        /** The operator weighs this vehicle at the station; the lane waits for the scale to clear. */
        Manual,
        /** A device is disconnected: barriers shut, red light, until it is back. */
        DeviceLost
    };
    Q_ENUM(State)

    static QString stateName(State state);

    /** An operator's command at the lane; each needs the right of its name in `users`. */
    enum class Command { RaiseBarrier, Release, Refuse, WeighManually };
    /** The right a command needs: 抬杆, 放行, 拒绝 or 人工称重. */
    static QString rightOf(Command command);
    /**
     * Whether a lane in `state` takes the command. The command itself may still do nothing: 抬杆 never
     * opens onto an occupied scale, and 放行 of a vehicle refused at the entry needs a clear scale.
     */
    static bool stateAllows(Command command, State state);
    /** Whether `user` holds the command's right and the lane's state takes it now. Throws DbError. */
    bool allows(Command command, const QString& user) const;

    /**
     * The lane works on the context's database, clock and ticket printer, reads the weight from
     * `reader` (already configured and open) and its settings from [无人值守] of Option.ini.
     */
    Lane(AppContext& context, LaneDeviceSet devices, IndicatorReader& reader, QObject* parent = nullptr);
    /** The same without a window's context (the headless lane). */
    Lane(DataModule& dm, const Clock& clock, TicketPrinter& printer, LaneDeviceSet devices,
         IndicatorReader& reader, QObject* parent = nullptr);
    ~Lane() override;

    /** Starts the devices and waits for vehicles; false with lastError() when a device cannot start. */
    bool start();
    /** Shuts the barriers and stops the devices. */
    void stop();
    State state() const;
    QString lastError() const;
    /** The lane's name, as its events carry it. */
    QString name() const;
    /** The plate of the vehicle in the cycle; empty when idle. */
    QString plate() const;

public Q_SLOTS:
    // Each command is given by `user` and does nothing unless allows() lets that user give it now.

    /** 抬杆: the operator raises the entry barrier (not while a weighing is in progress on the scale). */
    void raiseEntryBarrier(const QString& user);
    /**
     * 放行: the operator lets the waiting vehicle go. One refused at the entry is admitted and weighed
     * by the lane; one on the scale leaves through the exit barrier with nothing saved.
     */
    void release(const QString& user);
    /** 拒绝: the operator refuses the vehicle for the reason given; the lane returns to idle when clear. */
    void refuse(const QString& user, const QString& reason);
    /** 人工称重: the automatic cycle stops for this vehicle and the operator weighs it at the station. */
    void weighManually(const QString& user);

Q_SIGNALS:
    void stateChanged(Lane::State state, const QString& plate, const QString& reason);
    void eventLogged(const LaneEvent& event);
    void weightChanged(double weight, bool stable);
    void plateImage(const QByteArray& jpeg);
    void deviceChanged(const QString& device, bool connected);
    void vehicleFinished(const LaneOutcome& outcome);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
