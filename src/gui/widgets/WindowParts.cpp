#include "gui/widgets/WindowParts.h"

#include "gui/widgets/TimePicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRadialGradient>
#include <QRadioButton>
#include <QTimeEdit>

using namespace Qt::Literals::StringLiterals;

namespace WindowParts {

QPushButton* button(const QString& name, const QString& caption, QWidget* parent, const QString& hint)
{
    auto* b = named<QPushButton>(name, parent, caption);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

QCheckBox* checkBox(const QString& name, const QString& caption, QWidget* parent, bool checked)
{
    auto* box = named<QCheckBox>(name, parent, caption);
    box->setChecked(checked);
    return box;
}

QRadioButton* radioButton(const QString& name, const QString& caption, QWidget* parent)
{
    return named<QRadioButton>(name, parent, caption);
}

QLineEdit* lineEdit(const QString& name, QWidget* parent)
{
    return named<QLineEdit>(name, parent);
}

QComboBox* editableBox(const QString& name, const QStringList& items, QWidget* parent)
{
    auto* box = named<QComboBox>(name, parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    return box;
}

void setBoxText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    if (index >= 0)
        box->setCurrentIndex(index);
    box->setEditText(text);
}

QTimeEdit* timeEdit(const QString& name, QWidget* parent, const QTime& time)
{
    auto* edit = named<TimePicker>(name, parent, time);
    edit->setDisplayFormat(u"HH:mm:ss"_s);
    return edit;
}

QPixmap lampPicture(const QColor& colour, int diameter)
{
    QPixmap pixmap(diameter, diameter);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(diameter * 0.36, diameter * 0.36, diameter * 0.55);
    gradient.setColorAt(0, colour.lighter(170));
    gradient.setColorAt(1, colour);
    painter.setBrush(gradient);
    painter.setPen(QPen(colour.darker(150), 1));
    painter.drawEllipse(1, 1, diameter - 2, diameter - 2);
    return pixmap;
}

QLabel* lamp(const QString& name, const QColor& colour, QWidget* parent, int diameter)
{
    auto* label = named<QLabel>(name, parent);
    label->setPixmap(lampPicture(colour, diameter));
    return label;
}

void setUp(QDialog* dialog, const QString& objectName, const QString& title)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (dialog->layout())
        dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMinimumWidth(360);
    label->setStyleSheet(u"color: rgb(0, 0, 128);"_s);
    return label;
}

QPushButton* actionAndClose(QDialog* dialog, QBoxLayout* layout, const QString& caption, QWidget* parent)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* action = button(u"BitBtn1"_s, caption, parent);
    QPushButton* close = button(u"BitBtn2"_s, u"关闭(&C)"_s, parent);
    buttons->addWidget(action);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    return action;
}

} // namespace WindowParts
