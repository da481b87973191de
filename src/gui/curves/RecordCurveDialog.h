#pragma once

#include "core/curves/CurveStore.h"

#include <QDialog>

class CurveView;
class QComboBox;
class RecordPane;
struct AppContext;

/**
 * What a supervisor checks in a dispute over a record: the curve of each load the record was weighed in
 * (first and second weighing, chosen in a list, flags in red), the record and the stills of both
 * weighings beside it. The curve prints and exports as PNG. Opened from the query window; not modal.
 */
class RecordCurveDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordCurveDialog)

public:
    inline static const QString NoCurveText = QStringLiteral("这条记录没有保存重量曲线");

    RecordCurveDialog(AppContext& ctx, qlonglong record, QWidget* parent);

    CurveView* curveView() const { return m_curve; }
    RecordPane* recordPane() const { return m_record; }
    QComboBox* loadBox() const { return m_loads; }

public Q_SLOTS:
    void PrintClick();
    void ExportClick();

private:
    void showLoad(int index);

    AppContext& m_ctx;
    qlonglong m_number;
    QList<StoredLoad> m_stored;
    QList<std::pair<QString, QString>> m_fields;
    CurveView* m_curve;
    RecordPane* m_record;
    QComboBox* m_loads;
};
