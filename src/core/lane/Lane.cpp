#include "core/lane/Lane.h"

#include "core/audit/UserStore.h"
#include "core/curves/Detectors.h"
#include "core/curves/FlaggedLoads.h"
#include "core/curves/RecordChecks.h"
#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/lane/LaneCheck.h"
#include "core/lane/LaneEvents.h"
#include "core/lane/LaneSettings.h"
#include "core/lane/VehicleRegister.h"
#include "core/lane/devices/LaneDeviceSettings.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/TicketPrinter.h"
#include "core/weighing/BlockedSave.h"
#include "core/weighing/IndicatorReader.h"
#include "core/weighing/WeighingSession.h"
#include "core/weighing/video/SnapshotFiles.h"

#include <QDir>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

using Output = RelayBoard::Output;
using Input = RelayBoard::Input;

QString LaneOutcome::kindName(Kind kind)
{
    switch (kind) {
    case Kind::First:
        return u"first"_s;
    case Kind::Second:
        return u"second"_s;
    case Kind::OnePass:
        return u"onepass"_s;
    case Kind::Refused:
        break;
    }
    return u"refused"_s;
}

QString LaneOutcome::line() const
{
    const bool refused = kind == Kind::Refused;
    return time.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'\t' + plate + u'\t' + kindName(kind) + u'\t' +
           (record.isEmpty() ? u"-"_s : record) + u'\t' + (refused ? reason : QString::number(net, 'f', 0));
}

QString Lane::stateName(State state)
{
    switch (state) {
    case State::Stopped:
        return u"停止"_s;
    case State::Idle:
        return u"空闲"_s;
    case State::Identifying:
        return u"识别中"_s;
    case State::Entering:
        return u"上磅"_s;
    case State::Weighing:
        return u"称重"_s;
    case State::Leaving:
        return u"下磅"_s;
    case State::WaitingOperator:
        return u"等待人工处理"_s;
    case State::Manual:
        return u"人工称重"_s;
    case State::DeviceLost:
        break;
    }
    return u"设备断开"_s;
}

struct Lane::Impl
{
    static constexpr int TickMs = 50;
    /** Who saves the lane's weighings and writes its journal entries. */
    inline static const QString OperatorName = u"无人值守"_s;
    inline static const QString IndicatorName = u"称重仪表"_s;
    /** The voice only repeats what the LED board shows: the lane runs on without it. */
    inline static const QString VoiceName = u"语音"_s;

    Impl(Lane& lane, DataModule& dm, const Clock& clock, TicketPrinter& printer, LaneDeviceSet devices,
         IndicatorReader& reader)
        : q(lane), ctx{dm, clock, printer}, dev(devices), reader(reader),
          settings(LaneSettings::read(dm.iniPath())),
          deviceSettings(LaneDeviceSettings::read(IniFile(dm.iniPath()))),
          session(dm, clock, StationSettings::read(dm.iniPath()))
    {}

    /** What the lane uses of the program's services. */
    struct Services
    {
        DataModule& dm;
        const Clock& clock;
        TicketPrinter& ticketPrinter;
    };

    Lane& q;
    Services ctx;
    LaneDeviceSet dev;
    IndicatorReader& reader;
    LaneSettings settings;
    LaneDeviceSettings deviceSettings;
    WeighingSession session;
    /** The weight of the vehicle's weighing, for the prompts. */
    QString weightText;
    /** The entry camera's picture of the vehicle in the cycle. */
    QByteArray plateJpeg;
    /** What was read at the entry while the lane was busy. */
    struct Queued
    {
        QString plate;
        QString card;
        QByteArray picture;
        QDateTime time;
    } queued;
    QTimer tick;

    State state = State::Stopped;
    QString error;
    /** The vehicle in the cycle. */
    LaneIdentity identity;
    LaneAdmission admission;
    /** The vehicle's refusal has been reported (one outcome per vehicle). */
    bool outcomeReported = false;
    /** The exit barrier is up for the vehicle on the scale. */
    bool exitOpen = false;
    /** The operator raised the entry barrier outside a cycle; it goes down once a vehicle is on. */
    bool manualEntry = false;
    /** In Manual: the scale held a vehicle since, so a clear scale ends the vehicle's turn. */
    bool sawOccupied = false;
    // The waits run on the context's clock, as the indicator's readings and curves do. Invalid: not running.
    QDateTime inState;
    /** Since the entry barrier went up: the vehicle must stand in position within the position time. */
    QDateTime positionClock;
    /** In WaitingOperator: since the scale and the beams are clear. */
    QDateTime clearClock;
    /** Since the weight became stable, and the lowest and highest weight since. */
    QDateTime settleClock;
    double settleLow = 0;
    double settleHigh = 0;
    /** Devices that are away, by name; and the state to return to once all are back. */
    QStringList lost;
    State resumeState = State::Idle;

    // --- devices -------------------------------------------------------------------------------------

    QList<QPair<QString, LaneDevice*>> devices() const
    {
        QList<QPair<QString, LaneDevice*>> all{{u"车牌相机"_s, dev.camera},
                                               {u"读卡器"_s, dev.cardReader},
                                               {u"继电器板"_s, dev.relays},
                                               {u"LED屏"_s, dev.led},
                                               {VoiceName, dev.voice}};
        all.removeIf([](const auto& d) { return d.second == nullptr; });
        return all;
    }

    void setOutput(Output output, bool on)
    {
        // The barriers never let a vehicle onto or off a scale where a weighing is in progress.
        if (on && state == State::Weighing &&
            (output == Output::EntryBarrier || output == Output::ExitBarrier))
            return;
        if (on && output == Output::EntryBarrier && state == State::Leaving)
            return;
        // Sent even when the board reads as switched already: its read-back may not have caught up yet.
        if (dev.relays && dev.relays->isConnected())
            dev.relays->setOutput(output, on);
    }

    void setOutputs(bool entry, bool exit, bool red, bool green)
    {
        // Barriers go down before anything goes up, so both are never up at once on the way.
        if (!entry)
            setOutput(Output::EntryBarrier, false);
        if (!exit)
            setOutput(Output::ExitBarrier, false);
        setOutput(Output::RedLight, red);
        setOutput(Output::GreenLight, green);
        if (entry)
            setOutput(Output::EntryBarrier, true);
        if (exit)
            setOutput(Output::ExitBarrier, true);
    }

    void show(const QString& line1, const QString& line2)
    {
        if (dev.led && dev.led->isConnected())
            dev.led->show(line1, line2);
    }

    void say(const QString& text)
    {
        if (dev.voice && dev.voice->isConnected())
            dev.voice->say(text);
    }

    bool beamBroken() const
    {
        return dev.relays && (dev.relays->input(Input::BeamFront) || dev.relays->input(Input::BeamBack));
    }
    /** A vehicle (or anything heavier than the black box's lower limit) is on the scale. */
    bool occupied() const { return reader.hasReading() && reader.liveWeight() > reader.lowerLimit(); }
    bool scaleClear() const { return !occupied() && !beamBroken() && reader.hasReading(); }
    bool inPosition() const { return occupied() && !beamBroken(); }
    double seconds(const QDateTime& since) const
    {
        return since.isValid() ? since.msecsTo(ctx.clock.now()) / 1000.0 : 0;
    }

    // --- states --------------------------------------------------------------------------------------

    void enter(State next, const QString& reason = {})
    {
        state = next;
        inState = ctx.clock.now();
        clearClock = {};
        applyState(reason);
        log(reason);
        evaluate();
    }

    /** The plate of the vehicle in the cycle, as far as it is known. */
    QString currentPlate() const { return admission.plate.isEmpty() ? identity.plate : admission.plate; }

    /** Shows and says one of the prompts of the settings. */
    void prompt(const QString& moment, const QString& reason = {})
    {
        const LanePrompt p = deviceSettings.prompt(moment);
        const QString plate = currentPlate().isEmpty() ? identity.card : currentPlate();
        show(fillPrompt(p.line1, plate, reason, weightText), fillPrompt(p.line2, plate, reason, weightText));
        if (!p.voice.isEmpty())
            say(fillPrompt(p.voice, plate, reason, weightText));
    }

    void applyState(const QString& reason)
    {
        switch (state) {
        case State::Stopped:
            setOutputs(false, false, true, false);
            show(settings.name, u"暂停使用"_s);
            break;
        case State::DeviceLost:
            setOutputs(false, false, true, false);
            show(u"设备故障 暂停称重"_s, reason);
            break;
        case State::Idle:
            setOutputs(manualEntry, false, false, false);
            prompt(u"空闲"_s);
            break;
        case State::Identifying:
            setOutputs(false, false, false, false);
            prompt(u"识别"_s);
            break;
        case State::Entering:
            setOutputs(true, false, true, false);
            prompt(u"请上磅"_s);
            break;
        case State::Weighing:
            setOutputs(false, false, true, false);
            prompt(u"称重中"_s);
            break;
        case State::Leaving:
            setOutputs(false, exitOpen, !exitOpen, exitOpen);
            if (exitOpen)
                prompt(u"称重完成"_s);
            else
                show(currentPlate(), u"请退出磅台"_s);
            break;
        case State::WaitingOperator:
            setOutputs(false, exitOpen, true, false);
            prompt(u"拒绝"_s, reason);
            break;
        case State::Manual:
            setOutputs(manualEntry, false, true, false);
            show(currentPlate(), u"人工称重"_s);
            break;
        }
    }

    void log(const QString& reason)
    {
        const LaneEvent event{ctx.clock.now(), settings.name, stateName(state), currentPlate(), reason};
        try {
            LaneEvents::write(ctx.dm, event);
            ctx.dm.journal().note(
                ctx.dm.weightdatabase(), LaneEvents::JournalEvent, OperatorName,
                QStringList{event.lane, event.state, event.plate, event.reason}.join(u'\t'));
        } catch (const AppError& e) {
            // The lane goes on without its log; the monitor shows why.
            error = e.text();
        }
        Q_EMIT q.stateChanged(state, event.plate, reason);
        Q_EMIT q.eventLogged(event);
    }

    void forgetVehicle()
    {
        identity = {};
        admission = {};
        outcomeReported = false;
        weightText.clear();
        plateJpeg.clear();
        exitOpen = false;
        sawOccupied = false;
        settleClock = {};
        positionClock = {};
    }

    void toIdle(const QString& reason = {})
    {
        forgetVehicle();
        enter(State::Idle, reason);
        takeQueued();
    }

    /**
     * The next vehicle is usually read at the entry while the one before is still on the scale: its
     * identification waits for the lane to be free, for as long as one cycle may take.
     */
    void queue(const QString& plate, const QString& card, const QByteArray& picture)
    {
        // Cameras push a plate more than once as the vehicle comes closer; that vehicle is already in.
        const bool inCycle = (!plate.isEmpty() && plate.compare(currentPlate(), Qt::CaseInsensitive) == 0) ||
                             (!card.isEmpty() && card.compare(identity.card, Qt::CaseInsensitive) == 0);
        if (inCycle || isCardOfCurrentVehicle(card))
            return;
        if (!queued.time.isValid() || seconds(queued.time) > cycleSeconds())
            queued = {};
        if (!plate.isEmpty()) {
            queued.plate = plate;
            queued.picture = picture;
        }
        if (!card.isEmpty())
            queued.card = card;
        queued.time = ctx.clock.now();
    }

    /** A card swiped after the camera read the plate: the register says whether it is the same vehicle. */
    bool isCardOfCurrentVehicle(const QString& card) const
    {
        if (card.isEmpty() || currentPlate().isEmpty())
            return false;
        try {
            const std::optional<RegisteredVehicle> vehicle = VehicleRegister::byCard(ctx.dm, card);
            return vehicle && vehicle->plate.compare(currentPlate(), Qt::CaseInsensitive) == 0;
        } catch (const AppError&) {
            return false;
        }
    }

    void takeQueued()
    {
        const Queued next = std::exchange(queued, {});
        if (!next.time.isValid() || seconds(next.time) > cycleSeconds())
            return;
        identified(next.plate, next.card, next.picture);
    }

    double cycleSeconds() const
    {
        return settings.identifySeconds + settings.positionSeconds + settings.stableSeconds +
               settings.leaveSeconds;
    }

    void finish(LaneOutcome::Kind kind, const QString& record, double net, const QString& reason)
    {
        outcomeReported = true;
        Q_EMIT q.vehicleFinished({ctx.clock.now(), currentPlate(), kind, record, net, reason});
    }

    /** Keeps the barriers shut, saves nothing and calls the operator. */
    void refuse(const QString& reason)
    {
        if (!outcomeReported)
            finish(LaneOutcome::Kind::Refused, {}, 0, reason);
        exitOpen = false;
        enter(State::WaitingOperator, reason);
    }

    // --- identification ------------------------------------------------------------------------------

    void identified(const QString& plate, const QString& card, const QByteArray& picture = {})
    {
        if (state == State::Stopped)
            return;
        if (state != State::Idle && state != State::Identifying) {
            queue(plate, card, picture);
            return;
        }
        if (!picture.isEmpty())
            plateJpeg = picture;
        if (!plate.isEmpty())
            identity.plate = plate;
        if (!card.isEmpty())
            identity.card = card;
        if (settings.dualIdentification && (identity.plate.isEmpty() || identity.card.isEmpty())) {
            if (state == State::Idle)
                enter(State::Identifying);
            return;
        }
        check();
    }

    void check()
    {
        try {
            admission = LaneCheck::admit(ctx.dm, identity, ctx.clock.now());
        } catch (const AppError& e) {
            admission.plate = identity.plate;
            refuse(e.text());
            return;
        }
        if (!admission.admitted())
            refuse(admission.refusal);
        else if (occupied() || beamBroken())
            refuse(ScaleOccupied);
        else
            admit();
    }

    void admit()
    {
        manualEntry = false;
        positionClock = ctx.clock.now();
        enter(State::Entering);
    }

    // --- the cycle -----------------------------------------------------------------------------------

    /** Follows the vehicle: called on every weight, input and tick. */
    void evaluate()
    {
        // Without a reading nothing can be told about the scale; the indicator's silence stops the lane
        // as a lost device does.
        if (!reader.hasReading())
            return;
        switch (state) {
        case State::Identifying:
            if (seconds(inState) > settings.identifySeconds)
                refuse(identity.card.isEmpty() ? NoCard : NoPlate);
            break;
        case State::Entering:
            if (inPosition()) {
                settleClock = {};
                enter(State::Weighing);
            } else if (seconds(positionClock) > settings.positionSeconds) {
                refuse(occupied() ? NotInPosition : NotOnScale);
            }
            break;
        case State::Weighing:
            followWeighing();
            break;
        case State::Leaving:
            if (scaleClear())
                toIdle();
            else if (seconds(inState) > settings.leaveSeconds)
                enter(State::WaitingOperator, NotLeft);
            break;
        case State::Idle:
        case State::Manual:
            if (manualEntry && occupied()) {
                manualEntry = false;
                setOutput(Output::EntryBarrier, false);
            }
            if (state == State::Manual) {
                sawOccupied = sawOccupied || occupied();
                if (sawOccupied && scaleClear())
                    toIdle();
            }
            break;
        case State::WaitingOperator:
            resumeOnceGone();
            break;
        case State::Stopped:
        case State::DeviceLost:
            break;
        }
    }

    /** A refused vehicle that has left frees the lane for the next one (the refusal stays in the events). */
    void resumeOnceGone()
    {
        if (settings.resumeSeconds <= 0 || !scaleClear()) {
            clearClock = {};
            return;
        }
        if (!clearClock.isValid())
            clearClock = ctx.clock.now();
        else if (seconds(clearClock) >= settings.resumeSeconds)
            toIdle(VehicleGone);
    }

    void followWeighing()
    {
        if (!occupied()) {
            refuse(LeftEarly);
            return;
        }
        if (beamBroken() || !reader.isStable()) {
            settleClock = {};
        } else if (!settleClock.isValid() || !withinSettledRange()) {
            settleClock = ctx.clock.now();
            settleLow = settleHigh = reader.liveWeight();
        }
        if (beamBroken() && seconds(positionClock) > settings.positionSeconds) {
            refuse(NotInPosition);
        } else if (settleClock.isValid() && seconds(settleClock) >= settleSeconds()) {
            weigh();
        } else if (seconds(inState) > settings.stableSeconds) {
            refuse(Unstable);
        }
    }

    /**
     * The weight has stayed within the detectors' stable range since it settled, by their rule: the
     * highest weight since less the lowest.
     */
    bool withinSettledRange()
    {
        settleLow = std::min(settleLow, reader.liveWeight());
        settleHigh = std::max(settleHigh, reader.liveWeight());
        return (settleHigh - settleLow) * (reader.kilograms() ? 1 : 1000) <= reader.stableRangeKg();
    }

    /**
     * A weight taken before the detectors see it stand still long enough to be weighed (twice their stable
     * time, measured to the last reading, which came a little before the lane's tick) would be flagged as
     * never settling: the lane waits at least that long.
     */
    double settleSeconds() const
    {
        return std::max(settings.settleSeconds, 2 * reader.cheatSettings().stableSeconds + 0.25);
    }

    LiveReading liveReading() const
    {
        return {reader.hasReading(), reader.isStable(),   reader.liveWeightText(),
                reader.liveWeight(), reader.lowerLimit(), reader.lastWeighedChunk()};
    }

    void fillBoxes()
    {
        WeighingBoxes& boxes = session.boxes();
        boxes.ClearBoxes();
        boxes.SetBoxText(u"车号"_s, admission.plate);
        if (admission.vehicle) {
            boxes.SetBoxText(u"品名"_s, admission.vehicle->product);
            boxes.SetBoxText(u"发货方"_s, admission.vehicle->sender);
            boxes.SetBoxText(u"收货方"_s, admission.vehicle->receiver);
        }
        // An order says what this trip carries; the register only what the vehicle usually does.
        if (admission.order) {
            boxes.SetBoxText(u"品名"_s, admission.order->product);
            boxes.SetBoxText(u"发货方"_s, admission.order->sender);
            boxes.SetBoxText(u"收货方"_s, admission.order->receiver);
            boxes.SetBoxText(u"承运方"_s, admission.order->carrier);
        }
    }

    /**
     * Nobody types at the lane: a box that neither the register, the order nor the pending record
     * filled says so, instead of the check of the boxes (every box filled) turning the weighing away.
     */
    void markUnknownBoxes()
    {
        WeighingBoxes& boxes = session.boxes();
        for (int i = 0; i < boxes.count(); ++i)
            if (boxes.text(i).trimmed().isEmpty() && !WeighingBoxes::computed(boxes.entries()[i].field))
                boxes.setText(i, UnknownBox);
    }

    void weigh()
    {
        const QList<Finding> findings = BlockedSave::blocking(
            reader.judgeSave(reader.liveWeight()), reader.cheatSettings(), BlockedSave::Place::Lane);
        if (!findings.isEmpty()) {
            refuse(CheatPrefix + Detectors::detailText(findings));
            return;
        }
        try {
            save();
        } catch (const AppError& e) {
            refuse(e.text());
        }
    }

    void save()
    {
        if (!session.open())
            throw AppError(WeighingSession::messageOf(WeighingSession::Take::NoDeduction));
        fillBoxes();
        const LiveReading reading = liveReading();
        const WeighingSession::Take take =
            session.takeWeight(reading, admission.vehicle ? admission.vehicle->fixedTare : std::nullopt);
        if (!session.canSave()) {
            refuse(WeighingSession::messageOf(take).isEmpty() ? Unstable : WeighingSession::messageOf(take));
            return;
        }
        markUnknownBoxes();
        reader.markTaken(reading.weight);
        const WeighingSession::SaveOutcome outcome =
            session.save(reading, OperatorName, IniFile(ctx.dm.iniPath()));
        if (!outcome.saved()) {
            session.stopPreparing();
            refuse(outcome.message);
            return;
        }
        const bool first = outcome.result == WeighingSession::Save::SavedFirst;
        const QString& record = outcome.record;
        markSaved(record, reading.weight);
        const LaneOutcome::Kind kind = first                                      ? LaneOutcome::Kind::First
                                       : take == WeighingSession::Take::FixedTare ? LaneOutcome::Kind::OnePass
                                                                                  : LaneOutcome::Kind::Second;
        const double weight = first ? reading.weight : netOf(record);
        weightText = QString::number(weight, 'f', 0) + (session.settings().kilograms ? u"kg"_s : u"t"_s);
        writeStill(first);
        finish(kind, record, weight, {});
        if (session.ticketAfter(outcome.result))
            printTicket(record);
        exitOpen = true;
        enter(State::Leaving);
    }

    void markSaved(const QString& record, double weight)
    {
        QList<Finding> found;
        try {
            found = RecordChecks::check(ctx.dm, record, reader.cheatSettings());
        } catch (const AppError&) {
            // The record is saved; its history could not be read, so the record's checks stay silent.
        }
        reader.markSaved(record, weight, found);
        try {
            FlaggedLoads::markRecord(ctx.dm, record.toLongLong(), OperatorName, found);
        } catch (const AppError&) {
            // The load's black-box row carries the findings all the same.
        }
    }

    /**
     * The entry camera's picture of the vehicle goes with the pass's stills, after the capture card's four
     * channels, as a picture the record's stills are found by.
     */
    void writeStill(bool first)
    {
        const QImage picture = QImage::fromData(plateJpeg);
        if (picture.isNull())
            return;
        const QDateTime now = ctx.clock.now();
        const auto occasion =
            first ? SnapshotFiles::Occasion::FirstWeighing : SnapshotFiles::Occasion::SecondWeighing;
        const QString folder = SnapshotFiles::folderPath(ctx.dm.path(QString()), occasion, now);
        const QString file =
            folder + u'/' +
            SnapshotFiles::fileName(SnapshotFiles::baseName(admission.plate, now), CameraChannel);
        if (!QDir().mkpath(folder) || !picture.save(file, "BMP"))
            error = u"车牌相机的图片没有保存：%1"_s.arg(file);
    }

    double netOf(const QString& record) const
    {
        return Sql::scalar(ctx.dm.weightdatabase(), u"SELECT 净重 FROM weight WHERE 编号 = ?"_s,
                           {record.toLongLong()})
            .toDouble();
    }

    void printTicket(const QString& record)
    {
        // The vehicle is weighed whatever the printer does; a ticket can be printed again at the station.
        try {
            const TicketResult result = ctx.ticketPrinter.PrintTicket(record);
            if (result.printed)
                session.ticketPrinted(record, false, OperatorName);
            else
                error = result.problem;
        } catch (const AppError& e) {
            error = e.text();
        }
    }

    // --- devices coming and going --------------------------------------------------------------------

    void deviceChanged(const QString& name, bool connected)
    {
        Q_EMIT q.deviceChanged(name, connected);
        if (state == State::Stopped || name == VoiceName)
            return;
        if (!connected) {
            if (lost.contains(name))
                return;
            lost.append(name);
            if (state != State::DeviceLost)
                resumeState = state;
            enter(State::DeviceLost, DeviceLostPrefix + lost.join(u"、"_s));
            return;
        }
        if (!lost.removeOne(name))
            return;
        if (!lost.isEmpty()) {
            enter(State::DeviceLost, DeviceLostPrefix + lost.join(u"、"_s));
            return;
        }
        resume();
    }

    void resume()
    {
        switch (resumeState) {
        case State::Entering:
        case State::Weighing:
        case State::Leaving:
        case State::WaitingOperator:
        case State::Manual:
            settleClock = {};
            enter(resumeState, DeviceBack);
            break;
        default:
            toIdle(DeviceBack);
            break;
        }
    }

    void connectDevices()
    {
        for (const auto& [name, device] : devices())
            QObject::connect(device, &LaneDevice::connectionChanged, &q,
                             [this, name](bool connected) { deviceChanged(name, connected); });
        if (dev.camera)
            QObject::connect(dev.camera, &PlateCamera::plateRead, &q, [this](const PlateReading& r) {
                if (!r.image.isEmpty())
                    Q_EMIT q.plateImage(r.image);
                if (r.camera == deviceSettings.camera.entryCamera && !r.plate.trimmed().isEmpty())
                    identified(r.plate.trimmed(), {}, r.image);
            });
        if (dev.cardReader)
            QObject::connect(dev.cardReader, &CardReader::cardRead, &q, [this](const QString& card) {
                if (!card.trimmed().isEmpty())
                    identified({}, card.trimmed());
            });
        if (dev.relays)
            QObject::connect(dev.relays, &RelayBoard::inputChanged, &q, [this] { evaluate(); });
        QObject::connect(&reader, &IndicatorReader::chunkHandled, &q, [this](bool parsed) {
            if (!parsed)
                return;
            Q_EMIT q.weightChanged(reader.liveWeight(), reader.isStable());
            evaluate();
        });
        QObject::connect(&reader, &IndicatorReader::readingChanged, &q,
                         [this](bool reading) { deviceChanged(IndicatorName, reading); });
        QObject::connect(&tick, &QTimer::timeout, &q, [this] { evaluate(); });
    }

    inline static const QString UnknownBox = u"无"_s;
    /** The still of the plate camera follows the capture card's channels 0 to 3. */
    static constexpr int CameraChannel = 4;
    inline static const QString ScaleOccupied = u"磅上有车"_s;
    inline static const QString NoCard = u"未刷卡"_s;
    inline static const QString NoPlate = u"未识别到车牌"_s;
    inline static const QString NotOnScale = u"车辆未上磅"_s;
    inline static const QString NotInPosition = u"车辆未停到位"_s;
    inline static const QString Unstable = u"重量不稳定"_s;
    inline static const QString LeftEarly = u"车辆未称重即离开"_s;
    inline static const QString NotLeft = u"车辆未下磅"_s;
    inline static const QString VehicleGone = u"车辆已离开"_s;
    inline static const QString CheatPrefix = u"异常称重："_s;
    inline static const QString DeviceLostPrefix = u"设备断开："_s;
    inline static const QString DeviceBack = u"设备恢复"_s;
    inline static const QString ReleasedReason = u"人工放行"_s;
    inline static const QString RaisedReason = u"人工抬杆"_s;
};

Lane::Lane(AppContext& context, LaneDeviceSet devices, IndicatorReader& reader, QObject* parent)
    : Lane(context.dm, context.clock, context.ticketPrinter, devices, reader, parent)
{}

Lane::Lane(DataModule& dm, const Clock& clock, TicketPrinter& printer, LaneDeviceSet devices,
           IndicatorReader& reader, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(*this, dm, clock, printer, devices, reader))
{
    d->tick.setInterval(Impl::TickMs);
    d->connectDevices();
}

Lane::~Lane()
{
    stop();
}

bool Lane::start()
{
    if (d->state != State::Stopped)
        return true;
    // A hand-edited Option.ini gets the checks the set-up window makes before it saves.
    const QStringList problems = LaneSettings::read(d->ctx.dm.iniPath()).problems() +
                                 LaneDeviceSettings::read(IniFile(d->ctx.dm.iniPath())).problems();
    if (!problems.isEmpty()) {
        d->error = problems.first();
        return false;
    }
    if (!d->dev.relays || (!d->dev.camera && !d->dev.cardReader)) {
        d->error = u"车道缺少设备：需要继电器板，以及车牌相机或读卡器"_s;
        return false;
    }
    QList<LaneDevice*> started;
    for (const auto& [name, device] : d->devices()) {
        if (!device->start()) {
            d->error = name + u"："_s + device->lastError();
            for (LaneDevice* s : std::as_const(started))
                s->stop();
            return false;
        }
        started.append(device);
    }
    d->lost.clear();
    for (const auto& [name, device] : d->devices())
        if (!device->isConnected() && name != Impl::VoiceName)
            d->lost.append(name);
    if (!d->reader.hasReading())
        d->lost.append(Impl::IndicatorName);
    d->tick.start();
    d->resumeState = State::Idle;
    d->forgetVehicle();
    d->queued = {};
    if (d->lost.isEmpty())
        d->enter(State::Idle);
    else
        d->enter(State::DeviceLost, Impl::DeviceLostPrefix + d->lost.join(u"、"_s));
    return true;
}

void Lane::stop()
{
    if (d->state == State::Stopped)
        return;
    d->tick.stop();
    d->exitOpen = false;
    d->manualEntry = false;
    d->enter(State::Stopped);
    for (const auto& [name, device] : d->devices())
        device->stop();
}

Lane::State Lane::state() const
{
    return d->state;
}

QString Lane::lastError() const
{
    return d->error;
}

QString Lane::name() const
{
    return d->settings.name;
}

QString Lane::plate() const
{
    return d->currentPlate();
}

QString Lane::rightOf(Command command)
{
    // The commands are declared in the order of the users table's lane rights.
    return Catalogue::laneOperatorRights().value(int(command));
}

bool Lane::stateAllows(Command command, State state)
{
    const auto in = [state](std::initializer_list<State> states) {
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    switch (command) {
    case Command::RaiseBarrier:
        return in({State::Idle, State::WaitingOperator, State::Manual});
    case Command::Release:
        return in({State::WaitingOperator, State::Manual});
    case Command::Refuse:
        return in(
            {State::Identifying, State::Entering, State::Weighing, State::WaitingOperator, State::Manual});
    case Command::WeighManually:
        return in({State::Identifying, State::Entering, State::Weighing, State::WaitingOperator});
    }
    return false;
}

bool Lane::allows(Command command, const QString& user) const
{
    return stateAllows(command, d->state) &&
           UserStore::rightsOf(d->ctx.dm.weightdatabase(), user).value(rightOf(command), false);
}

void Lane::raiseEntryBarrier(const QString& user)
{
    if (!allows(Command::RaiseBarrier, user))
        return;
    // A vehicle waiting for the operator may still stand on the scale.
    if (d->occupied() || d->beamBroken())
        return;
    d->manualEntry = true;
    if (d->state == State::WaitingOperator)
        d->enter(State::Manual, Impl::RaisedReason);
    else
        d->enter(d->state, Impl::RaisedReason);
}

void Lane::release(const QString& user)
{
    if (!allows(Command::Release, user))
        return;
    // A vehicle refused at the entry was never on the scale: the operator vouches for it and the lane
    // weighs it. One on the scale leaves through the exit barrier, with nothing saved.
    const bool refusedAtEntry = d->state == State::WaitingOperator && !d->positionClock.isValid();
    if (refusedAtEntry && d->scaleClear() && !d->admission.plate.isEmpty()) {
        d->outcomeReported = false;
        d->admit();
        return;
    }
    if (d->scaleClear()) {
        d->toIdle(Impl::ReleasedReason);
        return;
    }
    d->exitOpen = true;
    d->enter(State::Leaving, Impl::ReleasedReason);
}

void Lane::refuse(const QString& user, const QString& reason)
{
    if (!allows(Command::Refuse, user))
        return;
    if (!d->outcomeReported)
        d->finish(LaneOutcome::Kind::Refused, {}, 0, reason);
    d->manualEntry = false;
    d->exitOpen = false;
    if (d->scaleClear())
        d->toIdle(reason);
    else
        d->enter(State::Leaving, reason);
}

void Lane::weighManually(const QString& user)
{
    if (!allows(Command::WeighManually, user))
        return;
    d->outcomeReported = true;
    d->exitOpen = false;
    d->sawOccupied = d->occupied();
    d->enter(State::Manual);
}
