#include "gui/widgets/RecordMarks.h"

#include "core/platform/AppError.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;

RecordMarks::RecordMarks(QAbstractItemView* view, QString tooltipTitle, Lookup lookup)
    : QObject(view), m_view(view), m_title(std::move(tooltipTitle)), m_lookup(std::move(lookup))
{
    view->viewport()->installEventFilter(this);
}

QString RecordMarks::finding(qlonglong number)
{
    const auto known = m_known.constFind(number);
    if (known != m_known.constEnd())
        return *known;
    QString found;
    try {
        found = m_lookup(number);
    } catch (const AppError&) {
        // Unknown now; the next paint tries again.
        return {};
    }
    m_known.insert(number, found);
    return found;
}

bool RecordMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = m_view->indexAt(help->pos());
    const QAbstractItemModel* model = m_view->model();
    for (int c = 0; index.isValid() && c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == u"编号"_s) {
            const QString found = finding(model->index(index.row(), c).data().toLongLong());
            if (found.isEmpty())
                break;
            QToolTip::showText(help->globalPos(), m_title + u"：\n"_s + found, m_view);
            return true;
        }
    QToolTip::hideText();
    return QObject::eventFilter(watched, event);
}
