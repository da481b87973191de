#pragma once

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTimeEdit>

#include <initializer_list>
#include <utility>

class QColor;
class QPixmap;

/**
 * Parts every window is built from. Each widget carries its given name as its object name, so that tests
 * and the window's own code find it.
 */
namespace WindowParts {

/** A new widget of type W, constructed with `args` and `parent`, named `name`. */
template <typename W, typename... Args> W* named(const QString& name, QWidget* parent, Args&&... args)
{
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    return widget;
}

/** A command button that never takes Enter (grids and edit boxes of the windows use it). */
QPushButton* button(const QString& name, const QString& caption, QWidget* parent, const QString& hint = {});
QCheckBox* checkBox(const QString& name, const QString& caption, QWidget* parent, bool checked = false);
QRadioButton* radioButton(const QString& name, const QString& caption, QWidget* parent);
QLineEdit* lineEdit(const QString& name, QWidget* parent);
/** An editable box offering `items` that does not add what is typed to them. */
QComboBox* editableBox(const QString& name, const QStringList& items, QWidget* parent);
/** Shows `text` in an editable box, selecting the item of that text where there is one. */
void setBoxText(QComboBox* box, const QString& text);
/** A time picker (TimePicker) showing hours, minutes and seconds. */
QTimeEdit* timeEdit(const QString& name, QWidget* parent, const QTime& time = QTime(0, 0));

/** A round status lamp of the given colour, lit from the top left. */
QPixmap lampPicture(const QColor& colour, int diameter);
/** A label showing a status lamp. */
QLabel* lamp(const QString& name, const QColor& colour, QWidget* parent, int diameter = 22);

/** Names and titles a modal dialog; fixed size; no close box, so only its buttons close it. */
void setUp(QDialog* dialog, const QString& objectName, const QString& title);
/** A dark blue explanatory note that wraps. */
QLabel* note(const QString& text, QWidget* parent);
/**
 * The row at the foot of a dialog: its action button "BitBtn1" and "关闭(&C)" ("BitBtn2", which closes the
 * dialog), right-aligned under `layout`. Returns the action button.
 */
QPushButton* actionAndClose(QDialog* dialog, QBoxLayout* layout, const QString& caption, QWidget* parent);

/** One command button of a window: object name, caption and the window's handler (none: closes). */
template <typename Window> struct ButtonDef
{
    const char16_t* name;
    const char16_t* caption;
    void (Window::*handler)();
};

/** Adds the buttons to the layout in order, connected to their handlers; none is a default button. */
template <typename Window>
void addButtons(Window* window, QBoxLayout* layout, std::initializer_list<ButtonDef<Window>> defs)
{
    for (const ButtonDef<Window>& def : defs) {
        QPushButton* b = button(QString::fromUtf16(def.name), QString::fromUtf16(def.caption), window);
        layout->addWidget(b);
        if (def.handler)
            QObject::connect(b, &QPushButton::clicked, window, def.handler);
        else
            QObject::connect(b, &QPushButton::clicked, window, &Window::close);
    }
}

} // namespace WindowParts
