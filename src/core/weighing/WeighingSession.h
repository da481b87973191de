#pragma once

#include "core/weighing/RecordStore.h"

#include <QString>
#include <functional>
#include <optional>

class DbError;
class IniFile;

/** The indicator as it stands when the operator presses a key. */
struct LiveReading
{
    /** A weight arrived lately; without one nothing may be weighed. */
    bool present = false;
    bool stable = false;
    /** The whole-number weight as displayed, and as a number. */
    QString text;
    double weight = 0;
    /** [黑匣子] 下限值: lighter is no truck. */
    double lowerLimit = 0;
    /** The indicator's bytes that carried the weight, for the journal. */
    QByteArray frame;
};

/**
 * The weighing station's decisions, apart from its window: what F1 prepares from the plate, the
 * pending records and the fixed tare; which save F2 makes of what F1 prepared, and nothing else; the
 * checks and statement of F12. Every outcome names the message the operator sees, if any. Failures of
 * statements throw DbError or ConversionError, as the record store does.
 */
class WeighingSession final
{
public:
    inline static const QString TooLightMessage = QStringLiteral("重量小于最小皮重设定值不能称重!");
    inline static const QString SeveralPendingMessage =
        QStringLiteral("您可能输入车号错误，请检查现在的车号或者以前输入的这个车号是否准确!");
    inline static const QString NoReadingMessage =
        QStringLiteral("没有收到称重仪表的数据，不能称重！请检查仪表电源和通讯线路。");
    inline static const QString BadTareMessage = QStringLiteral("非正常皮重，不能存储皮重数据!");
    inline static const QString NoPlateMessage = QStringLiteral("没有输入车牌号码，请重新输入数据");
    inline static const QString TareExistsMessage = QStringLiteral("此车号皮重已经存储，无需重新存皮!");
    inline static const QString TareStoredMessage = QStringLiteral("输入固定皮重数据成功");
    inline static const QString UnsteadyMessage = QStringLiteral("重量不稳定，请稍候再称重。");
    inline static const QString BelowFixedTareMessage =
        QStringLiteral("当前重量小于该车的固定皮重，不能保存。");
    inline static const QString TakenElsewhereMessage = QStringLiteral(
        "车号 %1 的称重记录（编号 %2）刚刚在另一台称重电脑上完成了二次计量或被删除。本次取重已取消，"
        "没有保存任何数据；请按“刷新F10”查看该记录。");
    inline static const QString VehicleLeftMessage = QStringLiteral(
        "当前重量 %1 没有超过最小称重 %2，车辆可能已经离开秤台。本次称重没有保存，取得的重量已清除；"
        "请让车辆重新上磅，再按“毛皮重F1”取重。");
    inline static const QString PlateChangedMessage =
        QStringLiteral("车号已由“%1”改为“%2”，本次没有保存。请按“毛皮重F1”重新取重，然后再保存。");

    /** What F1 decided. */
    enum class Take {
        Ignored,
        NoReading,
        Unsteady,
        TooLight,
        SeveralPending,
        NoDeduction,
        BelowFixedTare,
        FirstWeighing,
        Completion,
        FixedTare
    };
    /** What F2 did. */
    enum class Save {
        Ignored,
        NoReading,
        PlateChanged,
        VehicleLeft,
        BoxesRefused,
        SavedFirst,
        SavedComplete
    };
    /** What F12 did. */
    enum class StoreTare { NoReading, BadTare, NoPlate, Exists, Stored };

    struct SaveOutcome
    {
        Save result = Save::Ignored;
        /** The box the check refused (BoxesRefused), else -1. */
        int failingBox = -1;
        /** The message the operator sees; empty for none. */
        QString message;
        /** The number of the record the save made or completed; empty when nothing was saved. */
        QString record;

        bool saved() const { return result == Save::SavedFirst || result == Save::SavedComplete; }
    };

    WeighingSession(DataModule& dm, const Clock& clock, StationSettings settings);

    /** Builds the boxes from the layout and reads the deduction; false when there is no deduction. */
    bool open();

    const StationSettings& settings() const { return m_store.settings(); }
    WeighingBoxes& boxes() { return m_store.boxes(); }
    RecordListModel& records() { return m_store.records(); }
    const WeighFigures& figures() const { return m_store.figures(); }
    QString recordNumber() const { return m_store.recordNumber(); }
    /** The plate of the weighing on screen: the prepared one, or the chosen record's. */
    QString plateCaption() const { return m_plateCaption; }
    /**
     * The dispatch order of the weighing prepared ("派车单 12：黄沙，剩余 20.00"); empty when it has
     * none.
     */
    QString orderNote() const { return m_orderNote; }
    /**
     * What kind of weighing F1 prepared when the screen should say so: "一次过磅（固定皮重 15000 kg）" for
     * a one-pass weighing against the fixed tare; empty otherwise.
     */
    QString passNote() const;
    /**
     * The operator's text of what F1 decided: messageOf(result), for a weight below the fixed tare with
     * the weight and the tare it was held against.
     */
    QString takeMessage(Take result) const;
    /** F1 prepared something that F2 may save. */
    bool canSave() const { return m_prepared != Take::Ignored; }

    /**
     * F1 with the plate in the boxes: a new weighing starts (the weight boxes are 0 again), the deduction
     * in force is read afresh, and the weighing of the plate is prepared. A one-pass weighing lighter
     * than the plate's fixed tare is refused. `fixedTare` is one the caller knows from elsewhere (the
     * lane's vehicle register); without it the stored fixed tares decide.
     */
    Take takeWeight(const LiveReading& reading, std::optional<double> fixedTare = std::nullopt);
    /**
     * F2: saves what F1 prepared (a first weighing, a completion or a one-pass weighing with the fixed
     * tare), with 单价 and 金额 worked out from the boxes as they are saved. A plate changed since F1
     * saves nothing and forgets what F1 prepared. Boxes the check refuses, and a save the database
     * refused (every save is one transaction, so nothing was written), keep it prepared: F2 may save it
     * once the input is complete or the database writable again. After a save a new weighing starts, and
     * so it does when the vehicle left the scale after F1 (the live weight at or below the lower limit):
     * then nothing is saved and the message says why.
     * A database failure throws DbError whose text says in Chinese that the weighing was not saved and
     * why. `ini` holds the boxes' limits.
     */
    SaveOutcome save(const LiveReading& reading, const QString& operatorName, const IniFile& ini);
    /** The text of a database failure at F2: that the weighing was not saved, why, and what to do. */
    static QString notSavedMessage(const DbError& error, bool keptForAnotherTry);
    /** The deduction in force and, once F1 prepared a weighing that it applies to, what it took off. */
    QString deductionText() const;
    /** Whether the save just made should print a ticket. */
    bool ticketAfter(Save result) const { return result == Save::SavedComplete && settings().printAfterSave; }
    /**
     * F12: stores the live weight as the fixed tare of the plate in the plate box or, when that box is
     * empty, of the plate that `askPlate` returns; it is asked only when the reading can be a tare
     * (nullopt: cancelled, as an empty plate).
     */
    StoreTare storeFixedTare(const LiveReading& reading,
                             const std::function<std::optional<QString>()>& askPlate,
                             const QString& operatorName);
    static QString messageOf(Take result);
    static QString messageOf(StoreTare result);

    /**
     * Another station changed a record: when the completion F1 prepared is no longer pending (completed
     * or deleted there), it is forgotten and the message says so; otherwise empty.
     */
    QString dropCompletionTakenElsewhere();
    /** The grid lists the newest records again; the boxes and what F1 prepared stay. */
    void refreshGrid() { m_store.RefreshRecords(); }
    /** A record chosen in the grid; nothing is prepared any more. */
    void chooseRecord(int row);
    /** Forgets what F1 prepared. */
    void stopPreparing() { m_prepared = Take::Ignored; }
    /** The newest records, empty boxes (the computed ones stay disabled in the window). */
    void refresh();
    DailyTotals dailyTotals() { return m_store.ShowDailyTotals(); }
    void ticketPrinted(const QString& number, bool reprint, const QString& operatorName)
    {
        m_store.ticketPrinted(number, reprint, operatorName);
    }
    /** The 单价 and 金额 boxes from the 品名 box and the net, after the operator edited a box. */
    void updatePriceAndAmount() { m_store.UpdatePriceAndAmount(); }

private:
    SaveOutcome savePrepared(Take prepared, const LiveReading& reading, const QString& operatorName,
                             const IniFile& ini);

    RecordStore m_store;
    DataModule& m_dm;
    Take prepare(const LiveReading& reading, const QString& plate, std::optional<double> knownTare);
    /**
     * The open dispatch order of the plate fills the boxes it names (a pending record keeps the order
     * it was first weighed for), and the save links the record to it.
     */
    void applyOrder(Take taken, const QString& plate);
    void startNewWeighing();

    const Clock& m_clock;
    QString m_orderNote;
    /** The weight and the fixed tare of the last F1 refused as lighter than the tare. */
    double m_refusedWeight = 0;
    double m_refusedTare = 0;

    Take m_prepared = Take::Ignored;
    QString m_plateCaption;
};
