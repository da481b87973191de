#include "gui/widgets/TitleSort.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QTableView>

using namespace Qt::Literals::StringLiterals;

TitleSort::TitleSort(QTableView* grid) : QObject(grid), m_grid(grid)
{
    // The header no longer sorts by itself; it only reports clicks.
    grid->setSortingEnabled(false);
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        titleClicked(column,
                     QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    });
    connect(grid->model(), &QAbstractItemModel::modelReset, this, [this] {
        m_keys.clear();
        m_grid->model()->sort(-1);
        showKeys();
    });
    showKeys();
}

void TitleSort::titleClicked(int column, bool adding)
{
    QList<Key> keys = adding ? m_keys : QList<Key>();
    const auto chosen =
        std::find_if(m_keys.cbegin(), m_keys.cend(), [column](const Key& k) { return k.column == column; });
    const bool turn = chosen != m_keys.cend() && (adding || m_keys.size() == 1);
    const Qt::SortOrder order =
        turn && chosen->order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    const auto kept =
        std::find_if(keys.begin(), keys.end(), [column](const Key& k) { return k.column == column; });
    if (kept != keys.end())
        kept->order = order;
    else
        keys.append({column, order});
    setKeys(keys);
}

void TitleSort::setKeys(const QList<Key>& keys)
{
    m_keys = keys;
    QAbstractItemModel* model = m_grid->model();
    // Rows read later would land unsorted below the sorted ones: the whole result is read first.
    if (!m_keys.isEmpty())
        while (model->canFetchMore({}))
            model->fetchMore({});
    // Each sort keeps the order of rows it finds equal, so sorting by the least significant key first
    // leaves the rows in the order of all keys.
    model->sort(-1);
    for (auto key = m_keys.crbegin(); key != m_keys.crend(); ++key)
        model->sort(key->column, key->order);
    showKeys();
}

void TitleSort::showKeys()
{
    QHeaderView* header = m_grid->horizontalHeader();
    const QString hint = u"按住 Ctrl 点击标题可按多列排序"_s;
    if (m_keys.isEmpty()) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        header->setToolTip(hint);
        return;
    }
    header->setSortIndicator(m_keys.first().column, m_keys.first().order);
    QStringList parts;
    for (const Key& key : m_keys)
        parts.append(m_grid->model()->headerData(key.column, Qt::Horizontal).toString() +
                     (key.order == Qt::AscendingOrder ? u" 升序"_s : u" 降序"_s));
    header->setToolTip(u"排序："_s + parts.join(u"，"_s) + u'\n' + hint);
}
