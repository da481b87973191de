#include "gui/reports/ReportDesignerWindow.h"

#include "core/platform/Prompter.h"
#include "core/reports/Fr3File.h"
#include "core/reports/Report.h"
#include "core/reports/ReportRenderer.h"
#include "gui/reports/ReportPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double BandGap = 18; // the strip with the band's name above each band, in units
constexpr int RefRole = 0;     // item data keys
constexpr int BandRole = 1;

/** One object of the design, drawn as the engine draws it (expressions shown as written). */
class ObjectItem final : public QGraphicsRectItem
{
public:
    ObjectItem(const ReportObject& o, ObjectRef ref)
        : QGraphicsRectItem(0, 0, qMax(o.width, 2.0), qMax(o.height, 2.0)), m_object(o)
    {
        setFlags(ItemIsSelectable | ItemIsMovable);
        setData(RefRole, QVariant::fromValue(QPoint(ref.band, ref.index)));
        setPen(Qt::NoPen);
    }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        if (m_object.kind == ObjectKind::Opaque) {
            placeholder(p);
            return;
        }
        PreparedPage page{{},
                          {PreparedObject{m_object, QRectF(0, 0, m_object.width / UnitsPerMm,
                                                           m_object.height / UnitsPerMm)}}};
        if (m_object.kind == ObjectKind::Barcode || m_object.kind == ObjectKind::QrCode) {
            page.objects[0].object.text = m_object.kind == ObjectKind::QrCode ? u"QR"_s : u"12345678"_s;
        }
        ReportRenderer::drawPage(*p, page, UnitsPerMm);
        QPen outline(isSelected() ? QColor(0, 90, 220) : QColor(180, 180, 180));
        outline.setCosmetic(true);
        outline.setStyle(isSelected() ? Qt::SolidLine : Qt::DotLine);
        p->setPen(outline);
        p->setBrush(Qt::NoBrush);
        p->drawRect(rect());
    }

private:
    /** A part the designer keeps without drawing it: grey, with its class and name. */
    void placeholder(QPainter* p)
    {
        QPen outline(isSelected() ? QColor(0, 90, 220) : QColor(110, 110, 110));
        outline.setCosmetic(true);
        p->setPen(outline);
        p->setBrush(QColor(200, 200, 200, 200));
        p->drawRect(rect());
        QFont font = p->font();
        font.setPixelSize(10);
        p->setFont(font);
        p->setPen(QColor(60, 60, 60));
        p->drawText(rect().adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                    m_object.element + u' ' + m_object.name);
    }

    ReportObject m_object;
};

ObjectRef refOf(const QGraphicsItem* item)
{
    const QPoint p = item->data(RefRole).toPoint();
    return {p.x(), p.y()};
}

QString bandTitle(BandKind kind);

/** The frame styles of the file, in the order of the style box. */
const QStringList FrameStyles{u"fsSolid"_s,   u"fsDash"_s,       u"fsDot"_s,
                              u"fsDashDot"_s, u"fsDashDotDot"_s, u"fsDouble"_s};

QString bandTitle(const ReportBand& band)
{
    if (band.kind == BandKind::Opaque)
        return u"%1 %2（不显示，原样保存）"_s.arg(band.element, band.name);
    return bandTitle(band.kind) + u"  "_s + band.name;
}

QString bandTitle(BandKind kind)
{
    static const QStringList titles{u"报表标题 ReportTitle"_s,  u"页眉 PageHeader"_s, u"数据头 Header"_s,
                                    u"主数据 MasterData"_s,     u"数据脚 Footer"_s,   u"页脚 PageFooter"_s,
                                    u"报表合计 ReportSummary"_s};
    return titles[int(kind)];
}

} // namespace

ReportDesignerWindow::ReportDesignerWindow(const QString& templateFile, Data data, Prompter& prompter,
                                           QWidget* parent)
    : QDialog(parent), m_file(templateFile), m_data(std::move(data)), m_prompter(prompter),
      m_scene(new QGraphicsScene(this)), m_view(new QGraphicsView(m_scene, this)),
      m_fields(new QListWidget(this))
{
    setObjectName(u"TfrxDesignerForm"_s);
    setWindowTitle(u"报表设计器 - "_s + templateFile);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    // A missing file opens an empty report.
    if (const Fr3File::Loaded loaded = Fr3File::read(templateFile); loaded.report) {
        m_design = ReportDesign(*loaded.report);
        m_kept = loaded.unsupported;
        for (const ReportObject& o : loaded.report->page.objects)
            if (o.kind != ObjectKind::Opaque)
                m_kept.append(u"页面上的对象%1（不属于任何带区，只显示）"_s.arg(o.name));
    }
    m_saved = Fr3File::serialize(m_design.layout());
    loadBackground();

    m_view->setObjectName(u"DesignView"_s);
    m_view->setDragMode(QGraphicsView::RubberBandDrag);
    m_view->setBackgroundBrush(QColor(128, 128, 128));
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &ReportDesignerWindow::showProperties);

    m_fields->setObjectName(u"FieldList"_s);
    m_fields->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->viewport()->setAcceptDrops(true);
    for (int i = 0; i < m_data.rows.value(0).count(); ++i)
        m_fields->addItem(u"[frxDBDataset1.\"%1\"]"_s.arg(m_data.rows[0].fieldName(i)));
    for (const QString& variable :
         {u"[Caption]"_s, u"[Unit]"_s, u"[Title1]"_s, u"[Title2]"_s, u"[pz]"_s, u"[mz]"_s, u"[jz]"_s,
          u"[cs]"_s, u"[Date]"_s, u"[Time]"_s, u"[Page#]"_s, u"[TotalPages#]"_s})
        m_fields->addItem(variable);
    connect(m_fields, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { add(ObjectKind::Memo, item->text()); });

    buildToolBar();
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_fields);
    splitter->addWidget(m_view);
    splitter->addWidget(buildPropertyPanel());
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 900, 260});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(findChild<QToolBar*>(u"MainBar"_s));
    layout->addWidget(findChild<QToolBar*>(u"ViewBar"_s));
    layout->addWidget(splitter, 1);
    resize(1280, 800);
    redraw({});
}

ReportDesignerWindow::~ReportDesignerWindow()
{
    // The scene outlives this object's members and tells of its selection as its items go.
    m_scene->disconnect(this);
}

void ReportDesignerWindow::buildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(u"MainBar"_s);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto add = [&](const QString& text, const QString& name, auto slot) {
        QAction* action = bar->addAction(text, this, slot);
        action->setObjectName(name);
        return action;
    };
    add(u"保存"_s, u"SaveB"_s, &ReportDesignerWindow::save)->setShortcut(QKeySequence::Save);
    add(u"撤销"_s, u"UndoB"_s, &ReportDesignerWindow::undo)->setShortcut(QKeySequence::Undo);
    add(u"重做"_s, u"RedoB"_s, &ReportDesignerWindow::redo)->setShortcut(QKeySequence::Redo);
    add(u"预览"_s, u"PreviewB"_s, &ReportDesignerWindow::preview);
    add(u"页面设置"_s, u"PageB"_s, &ReportDesignerWindow::pageSettings);
    bar->addSeparator();
    add(u"文本"_s, u"MemoB"_s, [this] { this->add(ObjectKind::Memo, u"文本"_s); });
    add(u"线条"_s, u"LineB"_s, [this] { this->add(ObjectKind::Line); });
    add(u"矩形"_s, u"ShapeB"_s, [this] { this->add(ObjectKind::Shape); });
    add(u"图片"_s, u"PictureB"_s, [this] { this->add(ObjectKind::Picture); });
    add(u"条码"_s, u"BarCodeB"_s, [this] { this->add(ObjectKind::Barcode); });
    add(u"二维码"_s, u"QrB"_s, [this] { this->add(ObjectKind::QrCode); });
    bar->addSeparator();
    add(u"复制"_s, u"CopyB"_s, [this] { redraw(m_design.copyObjects(selection())); });
    add(u"删除"_s, u"DeleteB"_s, [this] {
        m_design.removeObjects(selection());
        redraw({});
    })->setShortcut(QKeySequence::Delete);
    const QList<std::tuple<QString, QString, Arrangement>> arrangements{
        {u"左对齐"_s, u"AlignLeftB"_s, Arrangement::Left},
        {u"水平居中"_s, u"AlignHCenterB"_s, Arrangement::HCenter},
        {u"右对齐"_s, u"AlignRightB"_s, Arrangement::Right},
        {u"顶对齐"_s, u"AlignTopB"_s, Arrangement::Top},
        {u"垂直居中"_s, u"AlignVCenterB"_s, Arrangement::VCenter},
        {u"底对齐"_s, u"AlignBottomB"_s, Arrangement::Bottom},
        {u"同宽"_s, u"SameWidthB"_s, Arrangement::SameWidth},
        {u"同高"_s, u"SameHeightB"_s, Arrangement::SameHeight},
        {u"横向等距"_s, u"SpaceAcrossB"_s, Arrangement::SpaceAcross},
        {u"纵向等距"_s, u"SpaceDownB"_s, Arrangement::SpaceDown}};
    for (const auto& [text, name, how] : arrangements)
        add(text, name, [this, how = how] {
            const auto s = selection();
            m_design.arrange(s, how);
            redraw(s);
        });
    bar->addSeparator();
    auto* bands = new QComboBox(bar);
    bands->setObjectName(u"BandKindCB"_s);
    for (int k = 0; k <= int(BandKind::ReportSummary); ++k)
        bands->addItem(bandTitle(BandKind(k)), k);
    bar->addWidget(bands);
    add(u"添加栏"_s, u"AddBandB"_s, [this, bands] {
        m_lastBand = m_design.addBand(BandKind(bands->currentData().toInt()));
        redraw({});
    });
    add(u"删除栏"_s, u"RemoveBandB"_s, [this] {
        m_design.removeBand(currentBand());
        m_lastBand = -1;
        redraw({});
    });

    // A second row: the view and the picture of the form.
    auto* view = new QToolBar(this);
    view->setObjectName(u"ViewBar"_s);
    view->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_zoomBox = new QSpinBox(view);
    m_zoomBox->setObjectName(u"ZoomE"_s);
    m_zoomBox->setRange(25, 400);
    m_zoomBox->setSingleStep(25);
    m_zoomBox->setSuffix(u" %"_s);
    m_zoomBox->setValue(100);
    m_zoomBox->setToolTip(u"缩放（Ctrl+滚轮）"_s);
    connect(m_zoomBox, &QSpinBox::valueChanged, this, [this](int percent) {
        if (qRound(m_zoom * 100) != percent)
            setZoom(percent / 100.0);
    });
    view->addWidget(m_zoomBox);
    const auto addView = [&](const QString& text, const QString& name, auto slot) {
        QAction* action = view->addAction(text, this, slot);
        action->setObjectName(name);
        return action;
    };
    addView(u"适合页面"_s, u"FitPageB"_s, &ReportDesignerWindow::fitPage);
    m_snap = addView(u"对齐网格"_s, u"SnapB"_s, [] {});
    m_snap->setCheckable(true);
    m_snap->setChecked(true);
    m_snap->setToolTip(u"移动和改变大小时对齐到%1 mm网格；按住Alt键时不对齐"_s.arg(GridMm));
    view->addSeparator();
    addView(u"底图..."_s, u"BackgroundB"_s, &ReportDesignerWindow::chooseBackground);
    addView(u"清除底图"_s, u"ClearBackgroundB"_s, &ReportDesignerWindow::clearBackground);
    m_previewBackground = addView(u"预览显示底图"_s, u"PreviewBackgroundB"_s, [] {});
    m_previewBackground->setCheckable(true);
}

QWidget* ReportDesignerWindow::buildPropertyPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(u"PropertyPanel"_s);
    auto* form = new QFormLayout(panel);
    const auto spin = [&](const QString& name, double max) {
        auto* box = new QDoubleSpinBox(panel);
        box->setObjectName(name);
        box->setRange(0, max);
        box->setDecimals(1);
        box->setSuffix(u" mm"_s);
        return box;
    };
    m_text = new QLineEdit(panel);
    m_text->setObjectName(u"TextE"_s);
    m_left = spin(u"LeftE"_s, 2000);
    m_top = spin(u"TopE"_s, 2000);
    m_width = spin(u"WidthE"_s, 2000);
    m_height = spin(u"HeightE"_s, 2000);
    m_fontSize = new QSpinBox(panel);
    m_fontSize->setObjectName(u"FontSizeE"_s);
    m_fontSize->setRange(4, 96);
    m_fontName = new QComboBox(panel);
    m_fontName->setObjectName(u"FontNameCB"_s);
    m_fontName->setEditable(true);
    // The names tickets use, then the fonts of this machine.
    m_fontName->addItems({u"宋体"_s, u"黑体"_s, u"楷体"_s, u"仿宋"_s, u"微软雅黑"_s, u"Arial"_s});
    for (const QString& family : QFontDatabase::families())
        if (m_fontName->findText(family) < 0)
            m_fontName->addItem(family);
    const auto check = [&](const QString& text, const QString& name) {
        auto* box = new QCheckBox(text, panel);
        box->setObjectName(name);
        return box;
    };
    const auto combo = [&](const QString& name, const QStringList& items) {
        auto* box = new QComboBox(panel);
        box->setObjectName(name);
        box->addItems(items);
        return box;
    };
    m_bold = check(u"粗体"_s, u"BoldC"_s);
    m_italic = check(u"斜体"_s, u"ItalicC"_s);
    m_underline = check(u"下划线"_s, u"UnderlineC"_s);
    m_color = new QPushButton(u"颜色..."_s, panel);
    m_color->setObjectName(u"ColorB"_s);
    m_align = combo(u"AlignCB"_s, {u"左"_s, u"中"_s, u"右"_s, u"两端"_s});
    m_vAlign = combo(u"VAlignCB"_s, {u"上"_s, u"中"_s, u"下"_s});
    m_wordWrap = check(u"自动换行"_s, u"WordWrapC"_s);
    m_rotation = combo(u"RotationCB"_s, {u"0"_s, u"90"_s, u"180"_s, u"270"_s});
    m_frame = check(u"四边框线"_s, u"FrameC"_s);
    m_sides = {check(u"左"_s, u"FrameLeftC"_s), check(u"右"_s, u"FrameRightC"_s),
               check(u"上"_s, u"FrameTopC"_s), check(u"下"_s, u"FrameBottomC"_s)};
    m_frameWidth = spin(u"FrameWidthE"_s, 10);
    m_frameWidth->setSuffix(QString());
    m_frameWidth->setRange(0.1, 10);
    m_frameStyle =
        combo(u"FrameStyleCB"_s, {u"实线"_s, u"虚线"_s, u"点线"_s, u"点划线"_s, u"双点划线"_s, u"双线"_s});
    m_format = new QLineEdit(panel);
    m_format->setObjectName(u"FormatE"_s);
    m_format->setPlaceholderText(u"%2.2f"_s);
    m_barType = new QComboBox(panel);
    m_barType->setObjectName(u"BarTypeCB"_s);
    m_barType->addItems({u"bcCode128"_s, u"bcCode39"_s, u"bcCodeEAN13"_s, u"bcCodeQR"_s});
    m_bandHeight = spin(u"BandHeightE"_s, 1000);
    form->addRow(u"文本/表达式"_s, m_text);
    form->addRow(u"左"_s, m_left);
    form->addRow(u"上"_s, m_top);
    form->addRow(u"宽"_s, m_width);
    form->addRow(u"高"_s, m_height);
    const auto row = [&](std::initializer_list<QWidget*> widgets) {
        auto* line = new QWidget(panel);
        auto* box = new QHBoxLayout(line);
        box->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : widgets)
            box->addWidget(w);
        box->addStretch();
        return line;
    };
    form->addRow(u"字体"_s, m_fontName);
    form->addRow(u"字号"_s, row({m_fontSize, m_color}));
    form->addRow(QString(), row({m_bold, m_italic, m_underline}));
    form->addRow(u"对齐"_s, row({m_align, m_vAlign}));
    form->addRow(QString(), row({m_wordWrap, new QLabel(u"旋转"_s, panel), m_rotation}));
    form->addRow(u"框线"_s, row({m_frame}));
    form->addRow(QString(), row({m_sides[0], m_sides[1], m_sides[2], m_sides[3]}));
    form->addRow(u"线宽"_s, row({m_frameWidth, m_frameStyle}));
    form->addRow(u"显示格式"_s, m_format);
    form->addRow(u"条码类型"_s, m_barType);
    form->addRow(u"栏高"_s, m_bandHeight);
    for (QLineEdit* edit : {m_text, m_format})
        connect(edit, &QLineEdit::editingFinished, this, &ReportDesignerWindow::applyProperties);
    for (QDoubleSpinBox* box : {m_left, m_top, m_width, m_height})
        connect(box, &QDoubleSpinBox::editingFinished, this, &ReportDesignerWindow::applyProperties);
    connect(m_fontSize, &QSpinBox::editingFinished, this, &ReportDesignerWindow::applyProperties);
    connect(m_frameWidth, &QDoubleSpinBox::editingFinished, this, &ReportDesignerWindow::applyProperties);
    for (QCheckBox* box :
         {m_bold, m_italic, m_underline, m_wordWrap, m_sides[0], m_sides[1], m_sides[2], m_sides[3]})
        connect(box, &QCheckBox::toggled, this, &ReportDesignerWindow::applyProperties);
    connect(m_frame, &QCheckBox::toggled, this, [this](bool all) {
        if (m_updating)
            return;
        m_updating = true;
        for (QCheckBox* side : m_sides)
            side->setChecked(all);
        m_updating = false;
        applyProperties();
    });
    for (QComboBox* box : {m_align, m_barType, m_vAlign, m_rotation, m_frameStyle, m_fontName})
        connect(box, &QComboBox::activated, this, &ReportDesignerWindow::applyProperties);
    connect(m_color, &QPushButton::clicked, this, [this] {
        if (const std::optional<QColor> color = m_prompter.chooseColor(m_textColor)) {
            m_textColor = *color;
            applyProperties();
        }
    });
    connect(m_bandHeight, &QDoubleSpinBox::editingFinished, this, [this] {
        if (m_updating || currentBand() < 0)
            return;
        m_design.resizeBand(currentBand(), m_bandHeight->value() * UnitsPerMm);
        redraw(selection());
    });
    return panel;
}

QList<ObjectRef> ReportDesignerWindow::selection() const
{
    QList<ObjectRef> refs;
    for (const QGraphicsItem* item : m_scene->selectedItems())
        refs.append(refOf(item));
    std::sort(refs.begin(), refs.end(), [](ObjectRef a, ObjectRef b) {
        return a.band != b.band ? a.band < b.band : a.index < b.index;
    });
    return refs;
}

void ReportDesignerWindow::select(const QList<ObjectRef>& refs)
{
    m_scene->clearSelection();
    for (QGraphicsItem* item : m_scene->items())
        if (item->flags() & QGraphicsItem::ItemIsSelectable)
            item->setSelected(refs.contains(refOf(item)));
}

int ReportDesignerWindow::currentBand() const
{
    const QList<ObjectRef> s = selection();
    if (!s.isEmpty())
        return s.first().band;
    const int count = int(m_design.layout().page.bands.size());
    return m_lastBand >= 0 && m_lastBand < count ? m_lastBand : (count ? 0 : -1);
}

void ReportDesignerWindow::redraw(const QList<ObjectRef>& keep)
{
    m_updating = true;
    m_scene->clear();
    const ReportPage& page = m_design.layout().page;
    const double left = page.leftMargin * UnitsPerMm;
    const double width = m_design.contentWidth();
    double y = page.topMargin * UnitsPerMm;
    double bandsHeight = 0;
    for (const ReportBand& band : page.bands)
        bandsHeight += band.height + BandGap;
    const double paperHeight =
        qMax(page.paperHeight * UnitsPerMm, y + bandsHeight + page.bottomMargin * UnitsPerMm);
    m_scene->addRect(0, 0, page.paperWidth * UnitsPerMm, paperHeight, Qt::NoPen, Qt::white);
    // A ruler in millimetres above the paper, from the left edge of the paper.
    QPen tick(QColor(40, 40, 40));
    tick.setCosmetic(true);
    for (int mm = 0; mm <= int(page.paperWidth); ++mm) {
        const double x = mm * UnitsPerMm;
        m_scene->addLine(x, -(mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3), x, 0, tick);
        if (mm % 10 == 0 && mm > 0) {
            QGraphicsSimpleTextItem* label = m_scene->addSimpleText(QString::number(mm / 10));
            label->setScale(0.7);
            label->setPos(x + 1, -20);
        }
    }
    // Where each band stands on the paper: the bands follow one another below the top margin, in the
    // order they print.
    double paperTop = page.topMargin * UnitsPerMm;
    QList<std::pair<double, double>> paperToScene; // where a band's part of the paper begins, on each
    for (const int b : m_design.printOrder()) {
        const ReportBand& band = page.bands[b];
        QGraphicsRectItem* strip =
            m_scene->addRect(left, y, width, BandGap - 2, Qt::NoPen, QColor(225, 232, 245));
        strip->setData(BandRole, b + 1);
        QGraphicsSimpleTextItem* title = m_scene->addSimpleText(bandTitle(band));
        title->setPos(left + 3, y + 2);
        title->setBrush(QColor(60, 80, 120));
        y += BandGap;
        if (band.kind == BandKind::Opaque) {
            QGraphicsRectItem* kept = m_scene->addRect(left, y, width, band.height, Qt::NoPen,
                                                       QBrush(QColor(170, 170, 170), Qt::BDiagPattern));
            kept->setData(BandRole, b + 1);
            // It prints in the flow of the bands (a child, group or column band), an overlay over them.
            if (band.element != u"TfrxOverlay"_s) {
                paperToScene.append({paperTop, y});
                paperTop += band.height;
            }
            y += band.height;
            continue;
        }
        drawBackground(paperTop, y, band.height);
        paperToScene.append({paperTop, y});
        paperTop += band.height;
        // The grid the objects snap to.
        QPen grid(QColor(228, 228, 238));
        grid.setCosmetic(true);
        const double step = GridMm * UnitsPerMm;
        for (double x = 0; x <= width; x += step)
            m_scene->addLine(left + x, y, left + x, y + band.height, grid);
        for (double down = step; down < band.height; down += step)
            m_scene->addLine(left, y + down, left + width, y + down, grid);
        QPen edge(QColor(150, 160, 190));
        edge.setCosmetic(true);
        edge.setStyle(Qt::DashLine);
        QGraphicsRectItem* area = m_scene->addRect(left, y, width, band.height, edge);
        area->setData(BandRole, b + 1);
        for (int i = 0; i < band.objects.size(); ++i) {
            auto* item = new ObjectItem(band.objects[i], {b, i});
            item->setPos(left + band.objects[i].left, y + band.objects[i].top);
            item->setData(2, item->pos());
            m_scene->addItem(item);
        }
        y += band.height;
    }
    drawPageObjects(paperToScene);
    m_scene->setSceneRect(-20, -30, page.paperWidth * UnitsPerMm + 40, paperHeight + 50);
    for (QGraphicsItem* item : m_scene->items())
        if (item->flags() & QGraphicsItem::ItemIsSelectable)
            item->setZValue(1);
    select(keep);
    m_updating = false;
    showProperties();
}

void ReportDesignerWindow::drawPageObjects(const QList<std::pair<double, double>>& paperToScene)
{
    // Objects placed on the page itself print on every page at their place on the paper; they are shown
    // there, over the band that lies under them, and kept as they are.
    const ReportPage& page = m_design.layout().page;
    for (const ReportObject& o : page.objects) {
        const double paperY = page.topMargin * UnitsPerMm + o.top;
        double sceneY = paperY;
        if (!paperToScene.isEmpty()) {
            std::pair<double, double> under = paperToScene.front();
            for (const auto& band : paperToScene)
                if (paperY >= band.first)
                    under = band;
            sceneY = under.second + paperY - under.first;
        }
        auto* item = new ObjectItem(o, {});
        item->setFlags({});
        item->setPos(page.leftMargin * UnitsPerMm + o.left, sceneY);
        // Over the bands' strips, under the objects that can be edited.
        item->setZValue(0.5);
        item->setOpacity(0.8);
        item->setToolTip(u"%1（放在页面上，不属于任何带区：只显示，保存时原样保留）"_s.arg(o.name));
        m_scene->addItem(item);
    }
}

void ReportDesignerWindow::drawBackground(double bandPaperTop, double sceneTop, double height)
{
    const ReportPage& page = m_design.layout().page;
    if (m_background.isNull() || height <= 0)
        return;
    // The picture covers the whole paper; each band shows the strip of it that lies under the band.
    const double paperWidth = page.paperWidth * UnitsPerMm;
    const double scale = m_background.height() / (page.paperHeight * UnitsPerMm);
    const QRect strip(0, qRound(bandPaperTop * scale), m_background.width(), qMax(1, qRound(height * scale)));
    auto* item = m_scene->addPixmap(QPixmap::fromImage(m_background.copy(strip)));
    item->setTransformationMode(Qt::SmoothTransformation);
    item->setTransform(QTransform::fromScale(paperWidth / m_background.width(), height / strip.height()));
    item->setPos(0, sceneTop);
    item->setOpacity(0.5);
}

void ReportDesignerWindow::loadBackground()
{
    m_background = QImage();
    const QString picture = m_design.layout().backgroundPicture;
    if (picture.isEmpty())
        return;
    const QString path =
        QDir(QFileInfo(m_file).absolutePath()).filePath(QString(picture).replace(u'\\', u'/'));
    if (QFileInfo(path).isFile() && QFileInfo(path).size() <= ReportLimits::FileBytes)
        m_background.load(path);
}

void ReportDesignerWindow::chooseBackground()
{
    const std::optional<QString> file =
        m_prompter.chooseOpenFile(u"选择磅单底图（扫描或拍摄的空白磅单）"_s, QFileInfo(m_file).absolutePath(),
                                  u"图片 (*.png *.jpg *.jpeg *.bmp)"_s);
    if (!file)
        return;
    if (QImage(*file).isNull()) {
        m_prompter.warning(u"图片文件%1无法读取"_s.arg(*file), u"提示"_s);
        return;
    }
    // Beside the template the picture is named relative to it, so the folder can be moved.
    const QDir folder(QFileInfo(m_file).absolutePath());
    const QString relative = folder.relativeFilePath(*file);
    m_design.setBackground(relative.startsWith(u".."_s) ? QFileInfo(*file).absoluteFilePath() : relative);
    loadBackground();
    redraw(selection());
}

void ReportDesignerWindow::clearBackground()
{
    if (m_design.layout().backgroundPicture.isEmpty())
        return;
    m_design.setBackground({});
    loadBackground();
    redraw(selection());
}

void ReportDesignerWindow::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    m_view->setTransform(QTransform::fromScale(m_zoom, m_zoom));
    const QSignalBlocker quiet(m_zoomBox);
    m_zoomBox->setValue(qRound(m_zoom * 100));
}

void ReportDesignerWindow::fitPage()
{
    const QRectF scene = m_scene->sceneRect();
    const QSize room = m_view->viewport()->size();
    setZoom(qMin((room.width() - 4) / scene.width(), (room.height() - 4) / scene.height()));
}

double ReportDesignerWindow::snapped(double units) const
{
    if (!m_snap->isChecked() || (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier))
        return units;
    const double step = GridMm * UnitsPerMm;
    return std::round(units / step) * step;
}

bool ReportDesignerWindow::isModified() const
{
    return Fr3File::serialize(m_design.layout()) != m_saved;
}

void ReportDesignerWindow::showProperties()
{
    if (m_updating)
        return;
    const QList<ObjectRef> s = selection();
    const bool one = s.size() == 1 && m_design.isValid(s.first());
    // A kept part: only its place can be changed.
    const bool opaque = one && m_design.object(s.first()).kind == ObjectKind::Opaque;
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_text,     m_fontSize, m_fontName,   m_bold,       m_italic, m_underline, m_color,
             m_align,    m_vAlign,   m_wordWrap,   m_rotation,   m_frame,  m_sides[0],  m_sides[1],
             m_sides[2], m_sides[3], m_frameWidth, m_frameStyle, m_format, m_barType})
        w->setEnabled(one && !opaque);
    for (QWidget* w : std::initializer_list<QWidget*>{m_left, m_top, m_width, m_height})
        w->setEnabled(one);
    m_updating = true;
    if (one) {
        const ReportObject& o = m_design.object(s.first());
        m_fontName->setCurrentText(o.font.name);
        m_italic->setChecked(o.font.italic);
        m_underline->setChecked(o.font.underline);
        m_textColor = o.font.color;
        m_vAlign->setCurrentIndex(int(o.vAlign));
        m_wordWrap->setChecked(o.wordWrap);
        m_rotation->setCurrentText(QString::number(((o.rotation % 360) + 360) % 360));
        for (int side = 0; side < 4; ++side)
            m_sides[side]->setChecked(o.frameSides & (1 << side));
        m_frameWidth->setValue(o.frameWidth);
        m_frameStyle->setCurrentIndex(qMax(0, int(FrameStyles.indexOf(o.frameStyle))));
        const bool code = o.kind == ObjectKind::Barcode || o.kind == ObjectKind::QrCode;
        m_text->setText(code && !o.expression.isEmpty() ? o.expression : o.text);
        m_left->setValue(o.left / UnitsPerMm);
        m_top->setValue(o.top / UnitsPerMm);
        m_width->setValue(o.width / UnitsPerMm);
        m_height->setValue(o.height / UnitsPerMm);
        m_fontSize->setValue(qRound(o.font.pixelHeight * 72 / 96));
        m_bold->setChecked(o.font.bold);
        m_align->setCurrentIndex(int(o.hAlign));
        m_frame->setChecked(o.frameSides == FrameSide::All);
        m_format->setText(o.displayFormat.format);
        m_barType->setCurrentText(o.barType);
        m_barType->setEnabled(code);
    }
    const int band = currentBand();
    m_bandHeight->setEnabled(band >= 0);
    if (band >= 0)
        m_bandHeight->setValue(m_design.layout().page.bands[band].height / UnitsPerMm);
    m_updating = false;
}

void ReportDesignerWindow::applyProperties()
{
    const QList<ObjectRef> s = selection();
    if (m_updating || s.size() != 1 || !m_design.isValid(s.first()))
        return;
    ReportObject o = m_design.object(s.first());
    const ReportObject before = o;
    o.left = m_left->value() * UnitsPerMm;
    o.top = m_top->value() * UnitsPerMm;
    o.width = m_width->value() * UnitsPerMm;
    o.height = m_height->value() * UnitsPerMm;
    if (o.kind == ObjectKind::Opaque) {
        keepExactPlace(o, before);
        m_design.setObject(s.first(), o);
        redraw(s);
        return;
    }
    if (o.kind == ObjectKind::Barcode || o.kind == ObjectKind::QrCode)
        o.expression = m_text->text();
    else
        o.text = m_text->text();
    // Whole pixels, as the engine writes them.
    o.font.pixelHeight = qRound(m_fontSize->value() * 96.0 / 72);
    o.font.name =
        m_fontName->currentText().trimmed().isEmpty() ? o.font.name : m_fontName->currentText().trimmed();
    o.font.bold = m_bold->isChecked();
    o.font.italic = m_italic->isChecked();
    o.font.underline = m_underline->isChecked();
    o.font.color = m_textColor.isValid() ? m_textColor : o.font.color;
    o.hAlign = HAlign(m_align->currentIndex());
    o.vAlign = VAlign(m_vAlign->currentIndex());
    o.wordWrap = m_wordWrap->isChecked();
    // -90 is shown as 270: only a rotation chosen anew changes the file's.
    if (const int rotation = m_rotation->currentText().toInt(); rotation != ((o.rotation % 360) + 360) % 360)
        o.rotation = rotation;
    o.frameSides = 0;
    for (int side = 0; side < 4; ++side)
        o.frameSides |= m_sides[side]->isChecked() ? (1 << side) : 0;
    if (qAbs(m_frameWidth->value() - before.frameWidth) >= 0.05)
        o.frameWidth = m_frameWidth->value();
    o.frameStyle = FrameStyles.value(m_frameStyle->currentIndex(), u"fsSolid"_s);
    // A format typed anew is a number's; an unchanged one keeps its kind (a date, a yes/no text …).
    if (const QString format = m_format->text().trimmed(); format != o.displayFormat.format.trimmed()) {
        o.displayFormat.format = format;
        o.displayFormat.kind = format.isEmpty() ? FormatKind::Text : FormatKind::Numeric;
    }
    if (o.kind == ObjectKind::Barcode || o.kind == ObjectKind::QrCode)
        o.barType = m_barType->currentText();
    keepExactPlace(o, before);
    if (qAbs(o.font.pixelHeight - before.font.pixelHeight) < 0.7)
        o.font.pixelHeight = before.font.pixelHeight;
    m_design.setObject(s.first(), o);
    redraw(s);
}

void ReportDesignerWindow::keepExactPlace(ReportObject& o, const ReportObject& before)
{
    // Spin boxes round; a field left as it was keeps its exact value.
    if (qAbs(o.left - before.left) < 0.2)
        o.left = before.left;
    if (qAbs(o.top - before.top) < 0.2)
        o.top = before.top;
    if (qAbs(o.width - before.width) < 0.2)
        o.width = before.width;
    if (qAbs(o.height - before.height) < 0.2)
        o.height = before.height;
}

void ReportDesignerWindow::add(ObjectKind kind, const QString& text)
{
    int band = currentBand();
    for (int b = 0; !m_design.isEditable(band) && b < m_design.layout().page.bands.size(); ++b)
        band = b;
    if (!m_design.isEditable(band))
        band = m_design.addBand(BandKind::ReportTitle);
    // Each new object a little lower than the last, so none hides another.
    const double step = 6.0 * m_design.layout().page.bands[band].objects.size();
    const ObjectRef made = m_design.addObject(band, kind, {4 + step, 2 + step}, text);
    redraw({made});
}

void ReportDesignerWindow::commitMouseMove()
{
    const QList<QGraphicsItem*> moved = m_scene->selectedItems();
    if (moved.isEmpty())
        return;
    QPointF delta = moved.first()->pos() - moved.first()->data(2).toPointF();
    if (delta.manhattanLength() < 0.5)
        return;
    const QList<ObjectRef> refs = selection();
    // The object taken by the mouse lands on the grid; the others keep their distance to it.
    if (const ObjectRef lead = refOf(moved.first()); m_design.isValid(lead)) {
        const ReportObject& o = m_design.object(lead);
        delta = QPointF(snapped(o.left + delta.x()) - o.left, snapped(o.top + delta.y()) - o.top);
    }
    m_design.moveObjects(refs, delta.x(), delta.y());
    redraw(refs);
}

std::optional<std::pair<int, QPointF>> ReportDesignerWindow::bandAt(const QPointF& scenePoint) const
{
    const ReportPage& page = m_design.layout().page;
    double y = page.topMargin * UnitsPerMm;
    for (const int b : m_design.printOrder()) {
        y += BandGap;
        const double top = y;
        y += page.bands[b].height;
        if (scenePoint.y() >= top - BandGap && scenePoint.y() < y)
            return std::pair{
                b, QPointF(scenePoint.x() - page.leftMargin * UnitsPerMm, qMax(0.0, scenePoint.y() - top))};
    }
    return std::nullopt;
}

bool ReportDesignerWindow::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF at = m_view->mapToScene(mouse->position().toPoint());
        if (const auto band = bandAt(at))
            m_lastBand = band->first;
        // The bottom right corner of a selected object resizes it.
        for (QGraphicsItem* item : m_scene->selectedItems()) {
            const QPointF corner = item->mapToScene(item->boundingRect().bottomRight());
            if (QLineF(corner, at).length() <= 6 / m_view->transform().m11()) {
                m_resizing = refOf(item);
                return true;
            }
        }
        // Shift adds to the selection, as Ctrl does.
        if (mouse->modifiers() & Qt::ShiftModifier) {
            QGraphicsItem* item = m_scene->itemAt(at, QTransform());
            if (item && (item->flags() & QGraphicsItem::ItemIsSelectable)) {
                item->setSelected(!item->isSelected());
                return true;
            }
        }
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        // A double click on the blank paper (no object under it) opens the page settings.
        const QPointF at = m_view->mapToScene(static_cast<QMouseEvent*>(event)->position().toPoint());
        for (const QGraphicsItem* item : m_scene->items(at))
            if (item->flags() & QGraphicsItem::ItemIsSelectable)
                return false;
        QMetaObject::invokeMethod(this, &ReportDesignerWindow::pageSettings, Qt::QueuedConnection);
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            return false;
        setZoom(m_zoom * (wheel->angleDelta().y() > 0 ? 1.25 : 0.8));
        return true;
    }
    case QEvent::MouseMove:
        return m_resizing.has_value();
    case QEvent::MouseButtonRelease:
        if (m_resizing) {
            const ObjectRef ref = *m_resizing;
            m_resizing.reset();
            const QPointF at = m_view->mapToScene(static_cast<QMouseEvent*>(event)->position().toPoint());
            const ReportObject& o = m_design.object(ref);
            const auto band = bandAt(at);
            const QPointF inBand =
                band && band->first == ref.band ? band->second : QPointF(o.left + o.width, o.top + o.height);
            m_design.resizeObject(ref, snapped(inBand.x()) - o.left, snapped(inBand.y()) - o.top);
            redraw({ref});
            return true;
        }
        QMetaObject::invokeMethod(this, &ReportDesignerWindow::commitMouseMove, Qt::QueuedConnection);
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->source() != m_fields)
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const auto band = bandAt(m_view->mapToScene(drop->position().toPoint()));
        if (drop->source() != m_fields || !band || !m_fields->currentItem())
            return false;
        const ObjectRef made =
            m_design.addObject(band->first, ObjectKind::Memo, band->second, m_fields->currentItem()->text());
        redraw({made});
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

bool ReportDesignerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && viewportEvent(event))
        return true;
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QHash<int, QPointF> steps{
            {Qt::Key_Left, {-1, 0}}, {Qt::Key_Right, {1, 0}}, {Qt::Key_Up, {0, -1}}, {Qt::Key_Down, {0, 1}}};
        const QList<ObjectRef> s = selection();
        if (steps.contains(key->key()) && !s.isEmpty()) {
            const QPointF step = steps[key->key()] * (key->modifiers() & Qt::ControlModifier ? 10 : 1);
            if (key->modifiers() & Qt::ShiftModifier) {
                const ReportObject& o = m_design.object(s.first());
                m_design.resizeObject(s.first(), o.width + step.x(), o.height + step.y());
            } else {
                m_design.moveObjects(s, step.x(), step.y());
            }
            redraw(s);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ReportDesignerWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter must not close the designer.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

bool ReportDesignerWindow::save()
{
    if (!m_kept.isEmpty() && !m_keptTold) {
        m_prompter.information(
            u"本磅单中有设计器不能显示的内容，保存时原样保留，不会改动：\n%1"_s.arg(m_kept.join(u"\n"_s)),
            u"保存磅单"_s);
        m_keptTold = true;
    }
    // The previous file stays as <name>.fr3.bak.
    if (QFileInfo(m_file).isFile()) {
        const QString backup = m_file + u".bak"_s;
        if ((QFileInfo::exists(backup) && !QFile::remove(backup)) || !QFile::copy(m_file, backup)) {
            m_prompter.error(u"无法保存磅单的备份%1，磅单没有保存"_s.arg(backup));
            return false;
        }
    }
    if (const auto problem = Fr3File::write(m_design.layout(), m_file)) {
        m_prompter.error(*problem);
        return false;
    }
    m_saved = Fr3File::serialize(m_design.layout());
    return true;
}

void ReportDesignerWindow::reject()
{
    if (isModified()) {
        const std::optional<bool> answer =
            m_prompter.askYesNoCancel(u"是否保存对磅单的修改？"_s, windowTitle());
        if (!answer || (*answer && !save()))
            return;
    }
    QDialog::reject();
}

void ReportDesignerWindow::undo()
{
    m_design.undo();
    redraw({});
}

void ReportDesignerWindow::redo()
{
    m_design.redo();
    redraw({});
}

void ReportDesignerWindow::preview()
{
    Report report;
    report.setTemplate(m_design.layout());
    report.setRows(m_data.rows);
    report.setVariables(m_data.variables);
    ReportPreviewWindow window(report.prepare(), m_prompter, this);
    window.setSitePaper(m_data.sitePaperName, m_data.sitePaperMm);
    // On the screen only: the preview prints what was prepared, without the picture.
    if (m_previewBackground->isChecked())
        window.pane().setBackground(m_background);
    window.exec();
}

void ReportDesignerWindow::pageSettings()
{
    QDialog dialog(this);
    dialog.setObjectName(u"PageSettings"_s);
    dialog.setWindowTitle(u"页面设置"_s);
    auto* form = new QFormLayout(&dialog);
    const ReportPage& page = m_design.layout().page;
    const auto box = [&](double value, const QString& name) {
        auto* b = new QDoubleSpinBox(&dialog);
        b->setObjectName(name);
        b->setRange(0, 2000);
        b->setDecimals(1);
        b->setSuffix(u" mm"_s);
        b->setValue(value);
        return b;
    };
    QDoubleSpinBox* w = box(page.paperWidth, u"PaperWidthE"_s);
    QDoubleSpinBox* h = box(page.paperHeight, u"PaperHeightE"_s);
    QDoubleSpinBox* l = box(page.leftMargin, u"LeftMarginE"_s);
    QDoubleSpinBox* t = box(page.topMargin, u"TopMarginE"_s);
    QDoubleSpinBox* r = box(page.rightMargin, u"RightMarginE"_s);
    QDoubleSpinBox* b = box(page.bottomMargin, u"BottomMarginE"_s);
    auto* landscape = new QCheckBox(u"横向"_s, &dialog);
    landscape->setChecked(page.landscape);
    auto* printer = new QLineEdit(m_design.layout().printerName, &dialog);
    printer->setObjectName(u"PrinterE"_s);
    printer->setPlaceholderText(u"默认打印机"_s);
    form->addRow(u"纸张宽度"_s, w);
    form->addRow(u"纸张高度"_s, h);
    form->addRow(u"左边距"_s, l);
    form->addRow(u"上边距"_s, t);
    form->addRow(u"右边距"_s, r);
    form->addRow(u"下边距"_s, b);
    form->addRow(QString(), landscape);
    form->addRow(u"打印机"_s, printer);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ReportPage changed = page;
    changed.paperWidth = w->value();
    changed.paperHeight = h->value();
    changed.paperSize = 256;
    changed.leftMargin = l->value();
    changed.topMargin = t->value();
    changed.rightMargin = r->value();
    changed.bottomMargin = b->value();
    changed.landscape = landscape->isChecked();
    m_design.setPage(changed, printer->text().trimmed());
    redraw({});
}
