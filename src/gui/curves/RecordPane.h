#pragma once

#include "core/weighing/video/SnapshotFiles.h"

#include <QGroupBox>
#include <QList>
#include <utility>

class QFormLayout;
class QVBoxLayout;
class QLabel;

/**
 * A weighing record beside its curve: its fields, and the stills of its first and second weighing as
 * small pictures; a click on one shows it enlarged in a window of its own (object name "StillWindow").
 */
class RecordPane final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordPane)

public:
    inline static const QString NoRecordText = QStringLiteral("这次过磅没有对应的称重记录");
    inline static const QString NoStillsText = QStringLiteral("没有抓拍图片");

    explicit RecordPane(QWidget* parent = nullptr);

    /** The stills of a record with these fields (its 车号, 皮重时间 and 毛重时间); none without a plate. */
    static SnapshotFiles::RecordStills stillsOf(const QString& programFolder,
                                                const QList<std::pair<QString, QString>>& fields);

    /** Shows the record's fields and stills; no fields: the record is unknown. */
    void showRecord(const QList<std::pair<QString, QString>>& fields,
                    const SnapshotFiles::RecordStills& stills);
    void clear(const QString& note = NoRecordText);

    /** The stills shown, first weighing first. */
    QStringList shownStills() const { return m_stills; }
    /** Opens the still `index` of shownStills() enlarged. */
    void enlarge(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addStills(const QString& caption, const QStringList& files);

    QLabel* m_note;
    QFormLayout* m_fields;
    QVBoxLayout* m_pictures;
    QStringList m_stills;
};
