#pragma once

#include "core/records/RecordEditing.h"
#include "core/records/RecordQuery.h"
#include "core/records/RecordReport.h"

#include <QWidget>
#include <optional>

struct AppContext;
class EditGrid;
class JournalMarks;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QSqlRecord;
class QTimer;
class TableEditModel;
class TitleSort;

/**
 * 查询与打印 (Tmanagerdatafrm): finds weighing records by a time range and the record fields, totals
 * them, edits and deletes them with log snapshots, prints the record report and exports the result.
 * Opened by the main menu's "查询与打印..."; several may be open at once.
 *
 * Condition boxes are EIT0, EIT1 …; the options RadioButton1 皮重时间, RadioButton2 毛重时间,
 * RadioButton3 降序, RadioButton4 升序, RadioButton5 并且, RadioButton6 或者, the box FlaggedOnly
 * 只看异常称重 (records with a load the cheat detectors flagged, painted yellow); the range DateTimePicker1/2
 * (dates) and DateTimePicker3/4 (times); the toolbar BitBtn1 刷新 … BitBtn9 返回; CurveButton 曲线与抓拍; the
 * grid DBGrid1 and the four total panes StatusPane1 … StatusPane4.
 */
class QueryWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryWindow)

public:
    /** When the grid is first filled: when the window is shown, or at once over the newest records. */
    enum class Opening { WhenShown, NewestNow };

    explicit QueryWindow(AppContext& ctx, Opening opening = Opening::WhenShown);

    /** The statement of the rows the grid shows (the refresh's or the last query's). */
    const RecordStatement& currentStatement() const { return m_current; }
    /** The last query's condition; nothing before the first query. */
    const std::optional<RecordStatement>& lastCondition() const { return m_lastCondition; }
    /** The rows the grid shows, for a report over the same result. */
    TableEditModel& resultModel() const { return *m_model; }

    void RefreshClick();
    void QueryClick();
    void SaveClick();
    void CancelClick();
    void DeleteClick();
    void DeleteSetClick();
    void ExportClick();
    void PrintClick();
    void HelpClick();
    /** 曲线与抓拍: the chosen record's curves and stills, in a window of their own. */
    void CurveClick();
    void SetWidthsClick();
    /**
     * The record report's design ("5.设置报表格式..."): the report designer on `weight.fr3` with this
     * window's result as frxDBDataset1 and its totals as pz/mz/jz/cs, modal over this window.
     */
    void DesignReport();

    inline static const QString Caption = QStringLiteral("查询与打印");

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /** Why the record painted red at `row` may not be changed here; empty when it may. */
    QString journalRefusal(int row);
    struct ConditionBox
    {
        QString field;
        bool chineseInput = false;
        QLineEdit* edit = nullptr;
    };

    void buildConditionBoxes(QWidget* panel);
    QWidget* buildOptions(QWidget* panel);
    QWidget* buildToolbar();
    QWidget* buildStatusPanes();
    void FormShow();
    void applyRights();
    void optionClicked();
    QueryConditions conditions() const;
    void load(const RecordStatement& statement);
    void applyWidths(bool keepCurrent);
    /** The panes after a change: the figures of the last query's condition as the table now holds them. */
    void refreshTotals();
    void showTotals(const QueryTotals& totals);
    /** The four total panes' texts, for the record report. */
    QStringList paneTexts() const;
    void pickWord(ConditionBox& box);
    void gridEnter();
    /**
     * Before an edited record is written: refuses weights of a completed record without the right,
     * recomputes the figures that follow from a changed weight, deduction or unit price and asks for
     * the reason the log keeps with the change (an empty reason refuses it).
     */
    std::optional<QString> checkRevision(int row, const QVariant& original);
    void printReport(const QString& title1, const QString& title2);
    /** The record report over the grid's rows, all of them, in the order the grid shows them. */
    RecordReport gridReport(const QString& title1, const QString& title2);

    AppContext& m_ctx;
    RecordEditing m_editing;
    TableEditModel* m_model;
    EditGrid* m_grid;
    TitleSort* m_titleSort;
    QList<ConditionBox> m_boxes;
    QRadioButton* m_tareTime;
    QRadioButton* m_descending;
    QRadioButton* m_anyField;
    QCheckBox* m_flaggedOnly = nullptr;
    QDateEdit* m_fromDate;
    QDateEdit* m_toDate;
    QTimeEdit* m_fromTime;
    QTimeEdit* m_toTime;
    QPushButton* m_queryButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_printButton = nullptr;
    QList<QLabel*> m_panes;
    QTimer* m_fetchTimer;
    RecordStatement m_current;
    std::optional<RecordStatement> m_lastCondition;
    QueryTotals m_totals;
    bool m_shown = false;
    bool m_mayChangeWeights = false;
    /** The reason given for the change being written; logged with it. */
    QString m_reason;
    JournalMarks* m_journalMarks = nullptr;
};
