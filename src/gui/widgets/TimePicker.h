#pragma once

#include <QTimeEdit>

/**
 * A time-of-day picker that takes typed digits after a click, as a date-time picker does: the click that
 * brings the keyboard into the picker (or lands past the text) selects the hours, so "063000" typed at once
 * gives 06:30:00; a later click selects the part under the pointer, whose digits then replace it. Typing
 * moves on to the next part when one is complete.
 */
class TimePicker final : public QTimeEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimePicker)

public:
    explicit TimePicker(const QTime& time, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /** Selects the part at `point` (in the text box's coordinates) or, see the class, the hours. */
    void selectPartAt(const QPoint& point);

    bool m_focusedByClick = false;
};
