#include "core/weighing/WeighingSession.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/PendingRecord.h"
#include "core/orders/DispatchOrders.h"
#include "core/platform/Clock.h"

using namespace Qt::Literals::StringLiterals;

WeighingSession::WeighingSession(DataModule& dm, const Clock& clock, StationSettings settings)
    : m_store(dm, clock, std::move(settings)), m_dm(dm), m_clock(clock)
{}

bool WeighingSession::open()
{
    m_store.BuildWeighingBoxes();
    return m_store.LoadDeduction();
}

WeighingSession::Take WeighingSession::takeWeight(const LiveReading& reading, std::optional<double> fixedTare)
{
    const QString plate = m_store.boxes().GetBoxText(u"车号"_s);
    if (plate.isEmpty())
        return Take::Ignored;
    if (!reading.present)
        return Take::NoReading;
    if (!reading.stable)
        return Take::Unsteady;
    startNewWeighing();
    m_store.setReadingFrame(reading.frame);
    // A deduction changed in its window applies from the next weighing on, without reopening the station.
    m_store.LoadDeduction();
    const Take taken = prepare(reading, plate, fixedTare);
    if (taken == Take::FirstWeighing || taken == Take::Completion || taken == Take::FixedTare) {
        applyOrder(taken, plate);
        m_prepared = taken;
        m_plateCaption = m_store.boxes().GetBoxText(u"车号"_s);
    }
    m_store.UpdatePriceAndAmount();
    return taken;
}

WeighingSession::Take WeighingSession::prepare(const LiveReading& reading, const QString& plate,
                                               std::optional<double> knownTare)
{
    if (reading.weight < reading.lowerLimit)
        return Take::TooLight;
    const int pending = m_store.FindPendingRecords(plate);
    // Saving with several pending records would complete or create a record from values left from before.
    if (pending > 1)
        return Take::SeveralPending;
    const double fixedTare = pending == 0 ? (knownTare ? *knownTare : m_store.FixedTareOf(plate)) : 0.0;
    if ((pending == 1 || fixedTare > 0) && !m_store.hasDeduction())
        return Take::NoDeduction;
    if (pending == 1) {
        m_store.prepareCompletion(m_store.records().record(0), reading.text);
        return Take::Completion;
    }
    if (fixedTare > 0) {
        // Swapping the passes is for two weighings; a truck lighter than its own tare is no delivery.
        if (reading.weight < fixedTare) {
            m_refusedWeight = reading.weight;
            m_refusedTare = fixedTare;
            return Take::BelowFixedTare;
        }
        m_store.PrefillFromFixedTare(plate, fixedTare, reading.text);
        return Take::FixedTare;
    }
    m_store.prepareFirstWeighing(reading.text);
    return Take::FirstWeighing;
}

void WeighingSession::applyOrder(Take taken, const QString& plate)
{
    DispatchOrders orders(m_dm);
    std::optional<DispatchOrder> order;
    if (taken == Take::Completion) {
        if (const auto kept = orders.orderOf(m_store.recordNumber().toLongLong()))
            order = orders.find(*kept);
    }
    const bool fillBoxes = !order;
    if (!order)
        order = orders.openForPlate(plate, m_clock.now());
    if (!order)
        return;
    if (fillBoxes) {
        const std::pair<QString, QString> fields[] = {{u"品名"_s, order->product},
                                                      {u"发货方"_s, order->sender},
                                                      {u"收货方"_s, order->receiver},
                                                      {u"承运方"_s, order->carrier}};
        for (const auto& [field, value] : fields)
            if (!value.isEmpty())
                m_store.boxes().SetBoxText(field, value);
    }
    m_store.setOrder(order->id);
    m_orderNote = u"派车单 %1"_s.arg(order->id);
    if (!order->product.isEmpty())
        m_orderNote += u"："_s + order->product;
    if (order->plannedWeight > 0)
        m_orderNote += u"，剩余 %1"_s.arg(Figures::twoDecimals(order->remainingWeight));
}

QString WeighingSession::dropCompletionTakenElsewhere()
{
    if (m_prepared != Take::Completion)
        return {};
    const QString number = m_store.recordNumber();
    const QString pending =
        m_dm.QueryScalar(u"SELECT count(*) FROM weight WHERE 编号 = ? AND "_s + PendingRecord::Condition,
                         {number.toLongLong()});
    if (pending.toInt() > 0)
        return {};
    stopPreparing();
    return TakenElsewhereMessage.arg(m_plateCaption, number);
}

void WeighingSession::startNewWeighing()
{
    stopPreparing();
    m_store.clearFigures();
    m_plateCaption.clear();
    m_orderNote.clear();
}

WeighingSession::SaveOutcome WeighingSession::save(const LiveReading& reading, const QString& operatorName,
                                                   const IniFile& ini)
{
    const QString plate = m_store.boxes().GetBoxText(u"车号"_s);
    if (plate.isEmpty())
        return {};
    const Take prepared = std::exchange(m_prepared, Take::Ignored);
    if (prepared == Take::Ignored)
        return {};
    if (plate.compare(m_plateCaption, Qt::CaseInsensitive) != 0)
        return {Save::PlateChanged, -1, PlateChangedMessage.arg(m_plateCaption, plate)};
    SaveOutcome outcome;
    try {
        outcome = savePrepared(prepared, reading, operatorName, ini);
    } catch (const DbError& e) {
        // Every save is one transaction: a failed one wrote nothing and may be made again, unless the
        // record it completes is gone.
        const bool keep = e.code() != RecordStore::RecordGoneCode;
        if (keep)
            m_prepared = prepared;
        throw DbError(notSavedMessage(e, keep), e.code(), e.connectionLost());
    } catch (const ConversionError&) {
        m_prepared = prepared;
        throw;
    }
    if (outcome.saved() || outcome.result == Save::VehicleLeft)
        startNewWeighing();
    else if (outcome.result == Save::BoxesRefused || outcome.result == Save::NoReading)
        m_prepared = prepared;
    return outcome;
}

namespace {

/** What an operator can do about a database's refusal, for the texts the databases give. */
QString causeOf(const QString& text)
{
    const QString lower = text.toLower();
    if (lower.contains(u"readonly"_s) || lower.contains(u"read-only"_s) || lower.contains(u"read only"_s))
        return u"数据库不允许写入（数据库文件或其文件夹只读，或数据库服务器只允许读取）"_s;
    if (lower.contains(u"full"_s) || lower.contains(u"no space"_s))
        return u"磁盘空间已满"_s;
    if (lower.contains(u"disk i/o"_s))
        return u"读写数据库文件时磁盘出错"_s;
    if (lower.contains(u"locked"_s) || lower.contains(u"busy"_s))
        return u"数据库正被其他程序占用"_s;
    return {};
}

} // namespace

QString WeighingSession::notSavedMessage(const DbError& error, bool keptForAnotherTry)
{
    // The lost connection's text says already that nothing was saved and what to do.
    if (error.connectionLost() || !keptForAnotherTry)
        return error.text();
    const QString cause = causeOf(error.text());
    return u"本次称重没有保存。原因：%1\n本次取重的数据仍然保留，排除故障后请再按“保存F2”。"_s.arg(
        cause.isEmpty() ? error.text() : cause + u"（"_s + error.text() + u"）"_s);
}

QString WeighingSession::passNote() const
{
    if (m_prepared != Take::FixedTare)
        return {};
    return u"一次过磅（固定皮重 %1 %2）"_s.arg(m_store.figures().firstPass,
                                               settings().kilograms ? u"kg"_s : u"t"_s);
}

QString WeighingSession::takeMessage(Take result) const
{
    if (result != Take::BelowFixedTare)
        return messageOf(result);
    const QString unit = settings().kilograms ? u"kg"_s : u"t"_s;
    return BelowFixedTareMessage + u"\n当前重量 %1 %3，固定皮重 %2 %3。"_s.arg(
                                       Figures::plain(m_refusedWeight), Figures::plain(m_refusedTare), unit);
}

QString WeighingSession::deductionText() const
{
    if (!m_store.hasDeduction())
        return u"扣杂：没有扣杂设置"_s;
    const QString unit = settings().kilograms ? u"kg"_s : u"t"_s;
    QString text = u"扣杂："_s + m_store.deduction().explanation(unit);
    const bool applied = m_prepared == Take::Completion || m_prepared == Take::FixedTare;
    if (applied && m_store.deduction().kind != 0)
        text += u"\n本车扣重：%1 %2"_s.arg(Figures::plain(m_store.deductionAmount()), unit);
    return text;
}

WeighingSession::SaveOutcome WeighingSession::savePrepared(Take prepared, const LiveReading& reading,
                                                           const QString& operatorName, const IniFile& ini)
{
    if (!reading.present)
        return {Save::NoReading, -1, NoReadingMessage};
    const bool checkFirst = settings().checkAtFirstWeighing;
    const auto check = [&](bool now) -> int { return now ? m_store.boxes().CheckWeighingBoxes(ini) : -1; };
    const auto refused = [&](int box) -> SaveOutcome {
        return {Save::BoxesRefused, box, m_store.boxes().CheckProblem(box, ini)};
    };

    if (prepared == Take::FixedTare) {
        if (const int failing = check(!checkFirst); failing >= 0)
            return refused(failing);
        return {Save::SavedComplete, -1, {}, m_store.SaveFixedTareWeighing(operatorName)};
    }
    const bool first = Figures::number(m_store.figures().gross, u"毛重"_s) < 0.01;
    if (first && reading.weight > reading.lowerLimit) {
        if (const int failing = check(checkFirst); failing >= 0)
            return refused(failing);
        return {Save::SavedFirst, -1, {}, m_store.SaveFirstWeighing(operatorName)};
    }
    if (reading.weight <= reading.lowerLimit)
        return {Save::VehicleLeft, -1,
                VehicleLeftMessage.arg(Figures::plain(reading.weight), Figures::plain(reading.lowerLimit))};
    if (const int failing = check(!checkFirst); failing >= 0)
        return refused(failing);
    return {Save::SavedComplete, -1, {}, m_store.CompleteWeighing(operatorName)};
}

WeighingSession::StoreTare
WeighingSession::storeFixedTare(const LiveReading& reading,
                                const std::function<std::optional<QString>()>& askPlate,
                                const QString& operatorName)
{
    if (!reading.present)
        return StoreTare::NoReading;
    if (reading.weight < reading.lowerLimit)
        return StoreTare::BadTare;
    const QString typed = m_store.boxes().GetBoxText(u"车号"_s);
    const QString name = typed.isEmpty() ? askPlate().value_or(QString()).trimmed() : typed;
    if (name.isEmpty())
        return StoreTare::NoPlate;
    const QString stored = m_dm.QueryScalar(
        u"SELECT 车号 FROM TareWeight WHERE %1"_s.arg(m_dm.dialect().textEquals(u"车号"_s)), {name});
    if (!stored.trimmed().isEmpty())
        return StoreTare::Exists;
    m_dm.InsertRow(u"TareWeight"_s, u"车号,皮重,固定存皮,存皮人"_s,
                   {name, reading.text, u"1"_s, operatorName});
    return StoreTare::Stored;
}

QString WeighingSession::messageOf(Take result)
{
    switch (result) {
    case Take::NoReading:
        return NoReadingMessage;
    case Take::Unsteady:
        return UnsteadyMessage;
    case Take::BelowFixedTare:
        return BelowFixedTareMessage;
    case Take::TooLight:
        return TooLightMessage;
    case Take::SeveralPending:
        return SeveralPendingMessage;
    case Take::NoDeduction:
        return RecordStore::NoDeductionMessage;
    default:
        return {};
    }
}

QString WeighingSession::messageOf(StoreTare result)
{
    switch (result) {
    case StoreTare::NoReading:
        return NoReadingMessage;
    case StoreTare::BadTare:
        return BadTareMessage;
    case StoreTare::NoPlate:
        return NoPlateMessage;
    case StoreTare::Exists:
        return TareExistsMessage;
    case StoreTare::Stored:
        return TareStoredMessage;
    }
    return {};
}

void WeighingSession::chooseRecord(int row)
{
    const QSqlRecord record = m_store.records().record(row);
    if (record.isEmpty())
        return;
    m_store.chooseRecord(record);
    m_plateCaption = record.value(u"车号"_s).toString();
    m_orderNote.clear();
    stopPreparing();
}

void WeighingSession::refresh()
{
    m_store.RefreshRecords();
    m_store.boxes().ClearBoxes();
    // The deduction shown is the one in force; what F1 prepared keeps the one it was settled with.
    if (!canSave())
        m_store.LoadDeduction();
}
