#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class DataModule;
class QAbstractItemView;

/**
 * Marks the records of a grid that a flagged load belongs to: a window paints such a row in
 * CurveView::FlaggedColour, and the grid's tooltip over it gives the detectors' figures. Each record is
 * looked up once, when it is first painted, until clear().
 */
class FlagMarks final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlagMarks)

public:
    /** `view` shows the records with their 编号 column; the marks live as long as it. */
    FlagMarks(DataModule& dm, QAbstractItemView* view);

    /** The flags' figures of the record; empty when it is not flagged (or cannot be looked up now). */
    QString details(qlonglong number);
    void clear() { m_known.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DataModule& m_dm;
    QAbstractItemView* m_view;
    QHash<qlonglong, QString> m_known;
};
