#pragma once

#include <QList>
#include <QObject>

class QTableView;

/**
 * Sorting a grid's loaded rows by the titles clicked, in the order they were clicked: a click sorts by
 * that column alone (clicked again, the other way round); a click with Ctrl or Shift held adds the column
 * as a further key after those already chosen (a chosen one turns round instead). Rows equal in every
 * key keep the order they were loaded in. Reloaded rows come in their statement's order: the keys are
 * forgotten. Sorting reads the rows not yet fetched first. The grid's model must sort its rows in place
 * (a sorting proxy). Owned by the grid.
 */
class TitleSort final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TitleSort)

public:
    struct Key
    {
        int column = 0;
        Qt::SortOrder order = Qt::AscendingOrder;
        bool operator==(const Key&) const = default;
    };

    explicit TitleSort(QTableView* grid);

    const QList<Key>& keys() const { return m_keys; }
    /** Sorts by these keys, the first the most significant; none: the order the rows were loaded in. */
    void setKeys(const QList<Key>& keys);
    /** What a click on a title does; `adding` when Ctrl or Shift is held. */
    void titleClicked(int column, bool adding);

private:
    void showKeys();

    QTableView* m_grid;
    QList<Key> m_keys;
};
