/*
 * Fills a group box with a record's fields as read-only line edits and its stills as thumbnails in
 * a narrow scrolling column. showRecord clears everything, then adds first-weighing stills before
 * second-weighing ones, appending each file to m_stills in the order shown. Every thumbnail
 * carries its position in m_stills as the "still" property. The event filter reads that property
 * on mouse release and passes it to enlarge. stillsOf finds the files from the plate and two times
 * looked up among the field pairs.
 */
#include "gui/curves/RecordPane.h"

#include "core/data/PendingRecord.h"

#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ThumbWidth = 160;

QPixmap picture(const QString& file, const QSize& bounds)
{
    // Auto-transform applies the image's own orientation metadata, so camera stills appear
    // upright.
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // A missing or unreadable file gives a null pixmap; callers show a text in its place.
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void clearLayout(QLayout* layout)
{
    // takeAt(0) returns null once the layout is empty; spacer items have no widget, and deleting a
    // null widget does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

SnapshotFiles::RecordStills RecordPane::stillsOf(const QString& programFolder,
                                                 const QList<std::pair<QString, QString>>& fields)
{
    // Names match case-insensitively and the first match wins; a name not present yields an empty
    // string.
    const auto field = [&fields](const QString& name) {
        for (const auto& [key, value] : fields)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return QString();
    };
    const QString plate = field(u"车号"_s);
    // Without a plate there is nothing to search by, so no stills are returned.
    if (plate.isEmpty())
        return {};
    const auto time = [&](const QString& name) {
        // The text must match this format exactly; anything else gives an invalid QDateTime, which
        // is passed on as is.
        return QDateTime::fromString(field(name), u"yyyy-MM-dd HH:mm:ss"_s);
    };
    // The last argument tells the search whether the gross weight is still pending, that is,
    // whether a second weighing exists yet.
    return SnapshotFiles::findRecordStills(programFolder, plate, time(u"皮重时间"_s), time(u"毛重时间"_s),
                                           PendingRecord::isPending(field(u"毛重"_s)));
}

RecordPane::RecordPane(QWidget* parent) : QGroupBox(u"称重记录与抓拍"_s, parent)
{
    setObjectName(u"RecordPane"_s);
    m_note = new QLabel(this);
    m_note->setObjectName(u"RecordNote"_s);
    auto* fieldsWidget = new QWidget(this);
    fieldsWidget->setObjectName(u"RecordFields"_s);
    m_fields = new QFormLayout(fieldsWidget);
    m_fields->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(fieldsWidget);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* picturesWidget = new QWidget(this);
    m_pictures = new QVBoxLayout(picturesWidget);
    m_pictures->setContentsMargins(0, 0, 0, 0);
    auto* pictureScroll = new QScrollArea(this);
    pictureScroll->setWidgetResizable(true);
    pictureScroll->setWidget(picturesWidget);
    pictureScroll->setFrameShape(QFrame::NoFrame);
    // The column is fixed a little wider than a thumbnail, so the record fields take all the
    // remaining width.
    pictureScroll->setFixedWidth(ThumbWidth + 24);
    // The record and its stills side by side: what was saved beside what the cameras saw.
    auto* sideBySide = new QHBoxLayout;
    sideBySide->addWidget(scroll, 1);
    sideBySide->addWidget(pictureScroll);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    layout->addLayout(sideBySide, 1);
    setMinimumWidth(420);
    // The pane starts in the empty state, showing NoRecordText.
    clear();
}

void RecordPane::clear(const QString& note)
{
    // removeRow also deletes the row's label and line edit.
    while (m_fields->rowCount() > 0)
        m_fields->removeRow(0);
    clearLayout(m_pictures);
    m_stills.clear();
    m_note->setText(note);
    // An empty note is hidden so it leaves no blank line above the fields.
    m_note->setVisible(!note.isEmpty());
}

void RecordPane::showRecord(const QList<std::pair<QString, QString>>& fields,
                            const SnapshotFiles::RecordStills& stills)
{
    // No fields means the record is unknown, so the default NoRecordText is shown.
    if (fields.isEmpty()) {
        clear();
        return;
    }
    // An empty note hides the note label while the record is shown.
    clear(QString());
    for (const auto& [name, value] : fields) {
        auto* edit = new QLineEdit(value);
        edit->setReadOnly(true);
        // Cursor at 0 so a value longer than the edit shows its start, not its end.
        edit->setCursorPosition(0);
        // In a short pane the fields scroll rather than shrink below their text.
        edit->setMinimumHeight(edit->sizeHint().height());
        m_fields->addRow(name, edit);
    }
    addStills(u"一次称重"_s, stills.first);
    addStills(u"二次称重"_s, stills.second);
    // NoStillsText appears only when neither weighing has any stills.
    if (m_stills.isEmpty())
        m_pictures->addWidget(new QLabel(NoStillsText));
    // The stretch goes last so the thumbnails stay at the top; clearLayout removes it with the
    // rest next time.
    m_pictures->addStretch();
}

void RecordPane::addStills(const QString& caption, const QStringList& files)
{
    if (!files.isEmpty())
        m_pictures->addWidget(new QLabel(caption));
    for (const QString& file : files) {
        auto* thumb = new QLabel;
        // The index is taken before the append, so it equals the file's position in m_stills. With
        // three first-weighing stills, the first second-weighing still gets index 3.
        thumb->setObjectName(u"Still%1"_s.arg(m_stills.size()));
        thumb->setProperty("still", int(m_stills.size()));
        // Thumbnails fit within 160 × 120 with their aspect ratio kept.
        const QPixmap small = picture(file, {ThumbWidth, ThumbWidth * 3 / 4});
        if (small.isNull())
            thumb->setText(u"无法读取图片"_s);
        else
            thumb->setPixmap(small);
        thumb->setToolTip(u"%1：%2（单击放大）"_s.arg(caption, file));
        thumb->setCursor(Qt::PointingHandCursor);
        // The pane filters each thumbnail's events, so clicks arrive in eventFilter.
        thumb->installEventFilter(this);
        m_pictures->addWidget(thumb);
        m_stills.append(file);
    }
}

bool RecordPane::eventFilter(QObject* watched, QEvent* event)
{
    // Caption and NoStillsText labels have no "still" property and pass through. Returning true
    // keeps the release from reaching the label.
    if (event->type() == QEvent::MouseButtonRelease && watched->property("still").isValid()) {
        enlarge(watched->property("still").toInt());
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

void RecordPane::enlarge(int index)
{
    // An index outside the shown stills does nothing.
    if (index < 0 || index >= m_stills.size())
        return;
    // Each click opens a new window parented to the pane and deleted on close, so several can be
    // open at once.
    auto* window = new QDialog(this);
    window->setObjectName(u"StillWindow"_s);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(m_stills[index]);
    auto* label = new QLabel(window);
    label->setAlignment(Qt::AlignCenter);
    // Enlarged stills fit within 1024 × 768.
    const QPixmap large = picture(m_stills[index], {1024, 768});
    if (large.isNull())
        label->setText(u"无法读取图片“%1”"_s.arg(m_stills[index]));
    else
        label->setPixmap(large);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(label);
    window->show();
}
