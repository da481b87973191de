#pragma once

#include "core/curves/FlaggedLoads.h"

#include <QDialog>

class CurveView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTabWidget;
class QTimeEdit;
class ReadOnlyGrid;
class RecordPane;
struct AppContext;

/**
 * 异常称重 (数据管理): the loads the cheat detectors flagged in a period, with the flags and their
 * figures; the chosen load's curve, its record and the record's stills beside the list. Two more tabs
 * count each detector's flags per day and per plate, the plates flagged most often first. An administrator
 * marks a load reviewed with a note (logged and journaled); the curve prints and exports as PNG. Lists
 * only the unreviewed loads, or one detector's, on request. Modal, resizable.
 */
class FlaggedLoadsWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlaggedLoadsWindow)

public:
    inline static const QString Caption = QStringLiteral("异常称重");
    inline static const QString AdminOnlyMessage = QStringLiteral("只有管理员才能复核异常称重。");
    inline static const QString NothingChosenMessage = QStringLiteral("请先在列表中选择一次异常过磅。");
    inline static const QString ReviewedMessage = QStringLiteral("已标记为已复核。");
    inline static const QString NoCurveText = QStringLiteral("这次过磅没有保存重量曲线");

    explicit FlaggedLoadsWindow(AppContext& ctx, QWidget* parent = nullptr);

    ReadOnlyGrid* grid() const { return m_grid; }
    /** The tallies: per day and per plate. */
    QStandardItemModel* dayTally() const { return m_byDay; }
    QStandardItemModel* plateTally() const { return m_byPlate; }
    CurveView* curveView() const { return m_curve; }
    RecordPane* recordPane() const { return m_record; }
    QString summary() const;

public Q_SLOTS:
    /** 查询(&F): lists the period's flagged loads under the filters. */
    void QueryClick();
    /** 标记已复核(&R): the chosen load is reviewed with the note typed. */
    void ReviewClick();
    /** 打印曲线(&P). */
    void PrintClick();
    /** 导出曲线图片(&E). */
    void ExportClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildFilters();
    QWidget* buildReviewRow();
    void fillGrid();
    QWidget* buildTally(const QString& name, const QString& keyTitle, QStandardItemModel*& model);
    void fillTallies(const FlaggedLoads::Filter& filter);
    void showChosen();
    const FlaggedLoad* chosen() const;

    AppContext& m_ctx;
    QList<FlaggedLoad> m_loads;
    QStandardItemModel* m_model;
    ReadOnlyGrid* m_grid;
    CurveView* m_curve;
    RecordPane* m_record;
    QDateEdit* m_fromDate = nullptr;
    QTimeEdit* m_fromTime = nullptr;
    QDateEdit* m_toDate = nullptr;
    QTimeEdit* m_toTime = nullptr;
    QCheckBox* m_unreviewedOnly = nullptr;
    QComboBox* m_detector = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_summary = nullptr;
    QTabWidget* m_tabs = nullptr;
    QStandardItemModel* m_byDay = nullptr;
    QStandardItemModel* m_byPlate = nullptr;
    bool m_shown = false;
};
