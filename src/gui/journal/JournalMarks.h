#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>

class DataModule;
class QAbstractItemView;

/**
 * Marks the records of a grid that fail the journal's check (RecordCheck): a window paints such a row
 * in Colour, and the grid's tooltip over it gives the reason. Each record is checked once, when it is
 * first painted, until clear().
 */
class JournalMarks final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JournalMarks)

public:
    inline static const QColor Colour{255, 110, 110};

    /** `view` shows the records with their 编号 column; the marks live as long as it. */
    JournalMarks(DataModule& dm, QAbstractItemView* view);

    /** Why the record fails; empty when it passes (or cannot be checked now). */
    QString problem(qlonglong number);
    void clear() { m_known.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DataModule& m_dm;
    QAbstractItemView* m_view;
    QHash<qlonglong, QString> m_known;
};
