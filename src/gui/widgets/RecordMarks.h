#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QAbstractItemView;

/**
 * Marks records of a grid that some check finds: a window paints such a row in its colour, and the
 * grid's tooltip over it gives the finding under a title. Each record is looked up once, when it is first
 * painted, until clear().
 */
class RecordMarks : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordMarks)

public:
    /** The finding of a record, empty when there is none; throws AppError when it cannot tell now. */
    using Lookup = std::function<QString(qlonglong number)>;

    /** `view` shows the records with their 编号 column; the marks live as long as it. */
    RecordMarks(QAbstractItemView* view, QString tooltipTitle, Lookup lookup);

    /** The record's finding; empty when there is none (or it cannot be looked up now). */
    QString finding(qlonglong number);
    void clear() { m_known.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_view;
    QString m_title;
    Lookup m_lookup;
    QHash<qlonglong, QString> m_known;
};
