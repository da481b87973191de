#include "gui/curves/FlagMarks.h"

#include "core/curves/FlaggedLoads.h"
#include "core/platform/AppError.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;

FlagMarks::FlagMarks(DataModule& dm, QAbstractItemView* view) : QObject(view), m_dm(dm), m_view(view)
{
    view->viewport()->installEventFilter(this);
}

QString FlagMarks::details(qlonglong number)
{
    const auto known = m_known.constFind(number);
    if (known != m_known.constEnd())
        return *known;
    QString found;
    try {
        found = FlaggedLoads::flaggedRecords(m_dm, {number}).value(number);
    } catch (const AppError&) {
        // Unknown now; the next paint tries again.
        return {};
    }
    m_known.insert(number, found);
    return found;
}

bool FlagMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = m_view->indexAt(help->pos());
    const QAbstractItemModel* model = m_view->model();
    for (int c = 0; index.isValid() && c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == u"编号"_s) {
            const QString found = details(model->index(index.row(), c).data().toLongLong());
            if (found.isEmpty())
                break;
            QToolTip::showText(help->globalPos(), u"异常称重：\n"_s + found, m_view);
            return true;
        }
    return QObject::eventFilter(watched, event);
}
