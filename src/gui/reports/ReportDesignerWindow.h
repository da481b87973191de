#pragma once

#include "core/reports/ReportDesign.h"

#include <QDialog>
#include <QSqlRecord>
#include <functional>

class Prompter;
class QAction;
class QCheckBox;
class QComboBox;
class QPushButton;
class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QLineEdit;
class QListWidget;
class QSpinBox;

/**
 * The report designer: the page at true size with a millimetre grid and its bands; objects placed from
 * the toolbar or from the field list (double click), selected (Shift, rubber band), moved with the mouse
 * and the arrow keys (Shift+arrows resize), aligned, copied, deleted and edited in the property panel;
 * bands added, removed and resized; page settings (also by a double click on the blank paper); undo and
 * redo; zoom (Ctrl+wheel, fit page); snapping to the grid (Alt held: free); a picture of the pre-printed
 * form under the page; a preview over the designer data; saved to the template's file (the previous one
 * kept as .bak). Parts of the file it does not lay out show as grey placeholders, which can be moved or
 * deleted and are otherwise saved as they were.
 */
class ReportDesignerWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportDesignerWindow)

public:
    /** Prepared data for the preview: the rows of frxDBDataset1 and the variables. */
    struct Data
    {
        QList<QSqlRecord> rows;
        std::function<std::optional<QVariant>(const QString&)> variables;
        /** The site's custom paper ([zdypage]), offered by the preview's page set-up. */
        QString sitePaperName = {};
        QSizeF sitePaperMm = {};
    };

    ReportDesignerWindow(const QString& templateFile, Data data, Prompter& prompter,
                         QWidget* parent = nullptr);

    ~ReportDesignerWindow() override;

    ReportDesign& design() { return m_design; }
    QList<ObjectRef> selection() const;
    void select(const QList<ObjectRef>& refs);
    /** 1.0: true size on a 96 dpi screen; kept within 25 % and 400 %. */
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    /** Whether the design differs from the file as last opened or saved. */
    bool isModified() const;
    /** The picture of the form, read from the path the template names (relative to its folder). */
    const QImage& background() const { return m_background; }
    /** Grid spacing the objects snap to, in millimetres. */
    static constexpr double GridMm = 2.5;

public Q_SLOTS:
    bool save();
    void undo();
    void redo();
    void preview();
    void pageSettings();
    void fitPage();
    /** Asks for the picture of the form; an empty choice (cancel) leaves it, "清除底图" removes it. */
    void chooseBackground();
    void clearBackground();
    /** Esc and the close box: asks whether to save changes first. */
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolBar();
    QWidget* buildPropertyPanel();
    /** Draws the design anew, keeping the selection. */
    void redraw(const QList<ObjectRef>& keep);
    void showProperties();
    void applyProperties();
    static void keepExactPlace(ReportObject& o, const ReportObject& before);
    void add(ObjectKind kind, const QString& text = {});
    int currentBand() const;
    void commitMouseMove();
    /** The band under a scene point and the point relative to the band; none outside the bands. */
    std::optional<std::pair<int, QPointF>> bandAt(const QPointF& scenePoint) const;
    bool viewportEvent(QEvent* event);
    /** A length in the file's units on the grid, unless snapping is off or Alt is held. */
    double snapped(double units) const;
    void loadBackground();
    /** The objects placed on the page itself, over the bands; `paperToScene`: each band's top on both. */
    void drawPageObjects(const QList<std::pair<double, double>>& paperToScene);
    void drawBackground(double bandPaperTop, double sceneTop, double height);

    QString m_file;
    Data m_data;
    Prompter& m_prompter;
    ReportDesign m_design;
    QGraphicsScene* m_scene;
    QGraphicsView* m_view;
    QListWidget* m_fields;
    QLineEdit* m_text;
    QDoubleSpinBox* m_left;
    QDoubleSpinBox* m_top;
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
    QSpinBox* m_fontSize;
    QComboBox* m_fontName;
    QCheckBox* m_bold;
    QCheckBox* m_italic;
    QCheckBox* m_underline;
    QPushButton* m_color;
    QComboBox* m_align;
    QComboBox* m_vAlign;
    QCheckBox* m_wordWrap;
    QComboBox* m_rotation;
    QCheckBox* m_frame;
    /** Frame sides: left, right, top, bottom (the bits of FrameSide). */
    QList<QCheckBox*> m_sides;
    QDoubleSpinBox* m_frameWidth;
    QComboBox* m_frameStyle;
    QLineEdit* m_format;
    QComboBox* m_barType;
    QDoubleSpinBox* m_bandHeight;
    QSpinBox* m_zoomBox = nullptr;
    QAction* m_snap = nullptr;
    QAction* m_previewBackground = nullptr;
    double m_zoom = 1;
    QImage m_background;
    /** The file as last opened or saved, to tell whether there is anything to save. */
    QByteArray m_saved;
    /** What the file holds that the designer keeps without showing; told once before the first save. */
    QStringList m_kept;
    bool m_keptTold = false;
    /** Colour chosen for the selected object's text. */
    QColor m_textColor;
    bool m_updating = false;
    int m_lastBand = -1;
    /** While the mouse drags a selected object's bottom right corner: that object. */
    std::optional<ObjectRef> m_resizing;
};
