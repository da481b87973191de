#include "gui/widgets/TimePicker.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>

TimePicker::TimePicker(const QTime& time, QWidget* parent) : QTimeEdit(time, parent)
{
    lineEdit()->installEventFilter(this);
}

bool TimePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lineEdit() || event->type() != QEvent::MouseButtonRelease)
        return QTimeEdit::eventFilter(watched, event);
    // The text box places its cursor first; the part is selected after it, or the click would undo it.
    const auto* click = static_cast<QMouseEvent*>(event);
    const QPoint point = click->position().toPoint();
    const bool left = click->button() == Qt::LeftButton;
    lineEdit()->event(event);
    if (left)
        selectPartAt(point);
    return true;
}

void TimePicker::focusInEvent(QFocusEvent* event)
{
    QTimeEdit::focusInEvent(event);
    m_focusedByClick = event->reason() == Qt::MouseFocusReason;
}

void TimePicker::mouseReleaseEvent(QMouseEvent* event)
{
    QTimeEdit::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton && lineEdit()->geometry().contains(point))
        selectPartAt(point - lineEdit()->pos());
}

void TimePicker::selectPartAt(const QPoint& point)
{
    const int position = lineEdit()->cursorPositionAt(point);
    if (m_focusedByClick || position >= lineEdit()->text().size()) {
        m_focusedByClick = false;
        setSelectedSection(sectionAt(0));
        return;
    }
    lineEdit()->setCursorPosition(position);
    setSelectedSection(currentSection());
}
