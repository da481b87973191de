/*
 * Holds one report template under edit and applies each editing command to it, keeping
 * whole-template snapshots for undo and redo. Each editing method that goes ahead first calls
 * step(), which pushes a copy of the current template onto the undo list and empties the redo
 * list; undo() and redo() swap such copies with the live one. Objects are addressed by band index
 * and position in that band's list, checked by isValid() before use. After any change to an
 * object, keepInside() clamps its size and place to the content width and its band's height.
 * printOrder() only reads the template and works out the sequence in which the bands print.
 */
#include "core/reports/ReportDesign.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Smallest width or height, in file units, that an object other than a line may have. It is also
// the floor for the content width and band heights used when clamping.
constexpr double MinimumSize = 1;

// Name stem for new objects of each kind; addObject() appends a number to it. Opaque falls through
// to a generic stem.
QString prefixOf(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Memo:
        return u"Memo"_s;
    case ObjectKind::Line:
        return u"Line"_s;
    case ObjectKind::Shape:
        return u"Shape"_s;
    case ObjectKind::Picture:
        return u"Picture"_s;
    case ObjectKind::Barcode:
        return u"BarCode"_s;
    case ObjectKind::QrCode:
        return u"Barcode2D"_s;
    case ObjectKind::Opaque:
        break;
    }
    return u"Object"_s;
}

QString bandName(BandKind kind)
{
    // Indexed by the enum's value, so this list must follow BandKind's order. The result is the
    // stem plus 1, for example MasterData1.
    static const QStringList names{u"ReportTitle"_s, u"PageHeader"_s, u"Header"_s,       u"MasterData"_s,
                                   u"Footer"_s,      u"PageFooter"_s, u"ReportSummary"_s};
    return names[int(kind)] + u'1';
}

} // namespace

ReportDesign::ReportDesign(ReportTemplate layout) : m_layout(std::move(layout)) {}

bool ReportDesign::isValid(ObjectRef ref) const
{
    // Both indexes must fall inside the current lists, so a default ObjectRef (-1, -1) is never
    // valid.
    return ref.band >= 0 && ref.band < m_layout.page.bands.size() && ref.index >= 0 &&
           ref.index < m_layout.page.bands[ref.band].objects.size();
}

double ReportDesign::contentWidth() const
{
    const ReportPage& p = m_layout.page;
    // Paper width less both margins, in mm, scaled to file units. For example, 210 mm paper with
    // 10 mm margins gives 190 × UnitsPerMm. If the margins are wider than the paper, the result is
    // still MinimumSize, so later clamps keep a non-empty range.
    return qMax(MinimumSize, (p.paperWidth - p.leftMargin - p.rightMargin) * UnitsPerMm);
}

void ReportDesign::step()
{
    // The snapshot is a full copy, not a diff, so undo restores everything at once. A new edit
    // clears redo because those states no longer follow from the current one.
    m_undo.append(m_layout);
    m_redo.clear();
}

void ReportDesign::keepInside(ReportObject& o, const ReportBand& band) const
{
    // Size is clamped before position, since the allowed left and top depend on the final width
    // and height. Lines may shrink to 0 in either direction; every other kind keeps at least
    // MinimumSize.
    o.width = std::clamp(o.width, o.kind == ObjectKind::Line ? 0.0 : MinimumSize, contentWidth());
    o.height =
        std::clamp(o.height, o.kind == ObjectKind::Line ? 0.0 : MinimumSize, qMax(MinimumSize, band.height));
    o.left = std::clamp(o.left, 0.0, contentWidth() - o.width);
    // The qMax keeps std::clamp's rule that the low bound not exceed the high one. For a band 0.5
    // tall, a height raised to 1 would otherwise give a top limit of -0.5. Left needs no such
    // guard because width was already capped at contentWidth().
    o.top = std::clamp(o.top, 0.0, qMax(0.0, band.height - o.height));
}

void ReportDesign::moveObjects(const QList<ObjectRef>& refs, double dx, double dy)
{
    // The snapshot is taken even when no ref is valid, so such a call still leaves one undo step.
    step();
    for (const ObjectRef& ref : refs) {
        if (!isValid(ref))
            continue;
        ReportBand& band = m_layout.page.bands[ref.band];
        ReportObject& o = band.objects[ref.index];
        // Offsets are applied to each object and then clamped, so objects pushed against an edge
        // stop there while the others move the full distance.
        o.left += dx;
        o.top += dy;
        keepInside(o, band);
    }
}

void ReportDesign::resizeObject(ObjectRef ref, double width, double height)
{
    if (!isValid(ref))
        return;
    step();
    ReportBand& band = m_layout.page.bands[ref.band];
    ReportObject& o = band.objects[ref.index];
    o.width = width;
    o.height = height;
    keepInside(o, band);
}

void ReportDesign::setObject(ObjectRef ref, const ReportObject& changed)
{
    if (!isValid(ref))
        return;
    step();
    ReportBand& band = m_layout.page.bands[ref.band];
    // The whole object is replaced, kind and name included, and its geometry is then clamped as
    // for any other edit.
    band.objects[ref.index] = changed;
    keepInside(band.objects[ref.index], band);
}

ObjectRef ReportDesign::addObject(int band, ObjectKind kind, const QPointF& at, const QString& text)
{
    // A kept band is written back as it was read: an object added to it would be lost.
    if (!isEditable(band))
        return {};
    step();
    ReportBand& b = m_layout.page.bands[band];
    ReportObject o;
    o.kind = kind;
    // Picks the lowest free number across all bands, so names stay unique in the template. With
    // Memo1 and Memo3 present, the new memo is Memo2.
    int n = 1;
    const auto taken = [&](const QString& name) {
        for (const ReportBand& other : m_layout.page.bands)
            for (const ReportObject& existing : other.objects)
                if (existing.name == name)
                    return true;
        return false;
    };
    while (taken(prefixOf(kind) + QString::number(n)))
        ++n;
    o.name = prefixOf(kind) + QString::number(n);
    o.left = at.x();
    o.top = at.y();
    const bool square = kind == ObjectKind::QrCode || kind == ObjectKind::Picture;
    o.width = kind == ObjectKind::Line ? 150 : square ? 75 : 150;
    o.height = kind == ObjectKind::Line ? 0 : square ? 75 : kind == ObjectKind::Barcode ? 50 : 22;
    if (kind == ObjectKind::Memo) {
        o.text = text;
        o.vAlign = VAlign::Center;
    } else if (kind == ObjectKind::Line) {
        o.frameSides = FrameSide::Top;
    } else if (kind == ObjectKind::Barcode || kind == ObjectKind::QrCode) {
        o.barType = kind == ObjectKind::Barcode ? u"bcCode128"_s : u"bcCodeQR"_s;
        // Without given text, a barcode gets a fixed default field expression.
        o.expression = text.isEmpty() ? u"<frxDBDataset1.\"编号\">"_s : text;
    }
    keepInside(o, b);
    b.objects.append(o);
    // The new object is always last in its band's list, so its index is the list size less one.
    return {band, int(b.objects.size()) - 1};
}

void ReportDesign::removeObjects(QList<ObjectRef> refs)
{
    step();
    // From the last so that the other indexes stay right.
    std::sort(refs.begin(), refs.end(), [](ObjectRef a, ObjectRef b) {
        // Sorted descending by band, then by index. For refs (0,1) and (0,3), index 3 is removed
        // first, so index 1 still names the same object.
        return a.band != b.band ? a.band > b.band : a.index > b.index;
    });
    for (const ObjectRef& ref : refs)
        if (isValid(ref))
            m_layout.page.bands[ref.band].objects.removeAt(ref.index);
}

QList<ObjectRef> ReportDesign::copyObjects(const QList<ObjectRef>& refs)
{
    QList<ObjectRef> copies;
    QList<ReportObject> originals;
    QList<int> bands;
    // A kept element is not copied: its copy would carry the same name into the file.
    for (const ObjectRef& ref : refs)
        if (isValid(ref) && object(ref).kind != ObjectKind::Opaque) {
            // Originals are copied by value before any addObject() call, because object() returns
            // a reference into a list that appending may reallocate.
            originals.append(object(ref));
            bands.append(ref.band);
        }
    for (int i = 0; i < originals.size(); ++i) {
        const ObjectRef made =
            addObject(bands[i], originals[i].kind, {originals[i].left + 8, originals[i].top + 8});
        ReportObject copy = originals[i];
        copy.name = object(made).name;
        copy.left = object(made).left;
        copy.top = object(made).top;
        ReportBand& band = m_layout.page.bands[made.band];
        band.objects[made.index] = copy;
        keepInside(band.objects[made.index], band);
        copies.append(made);
    }
    // One step for the whole copy.
    if (copies.size() > 1)
        m_undo.remove(m_undo.size() - copies.size() + 1, copies.size() - 1);
    return copies;
}

void ReportDesign::arrange(const QList<ObjectRef>& refs, Arrangement how)
{
    QList<ObjectRef> valid;
    for (const ObjectRef& ref : refs)
        if (isValid(ref))
            valid.append(ref);
    const bool spacing = how == Arrangement::SpaceAcross || how == Arrangement::SpaceDown;
    // Alignment needs an anchor plus one other object; spacing needs two outer objects plus at
    // least one between them. Below that, nothing changes and no undo step is recorded.
    if (valid.size() < (spacing ? 3 : 2))
        return;
    step();
    // Taken by value from the first valid ref in the caller's order, so the anchor stays fixed
    // while the others move.
    const ReportObject first = object(valid.first());
    const auto set = [&](ObjectRef ref, auto change) {
        ReportBand& band = m_layout.page.bands[ref.band];
        change(band.objects[ref.index]);
        keepInside(band.objects[ref.index], band);
    };
    if (spacing) {
        const bool across = how == Arrangement::SpaceAcross;
        const auto start = [&](ObjectRef r) { return across ? object(r).left : object(r).top; };
        const auto size = [&](ObjectRef r) { return across ? object(r).width : object(r).height; };
        // Sorting by current position keeps the objects in their order along the axis. The first
        // and last objects end where they already stand.
        std::sort(valid.begin(), valid.end(), [&](ObjectRef a, ObjectRef b) { return start(a) < start(b); });
        double sizes = 0;
        for (const ObjectRef& ref : valid)
            sizes += size(ref);
        const double span = start(valid.last()) + size(valid.last()) - start(valid.first());
        // The gap is the free room in the span, shared equally. Example: three objects 10 wide at
        // lefts 0, 15 and 50 give a span of 60, a total size of 30, a gap of 15, and new lefts of
        // 0, 25 and 50. Overlapping objects can yield a negative gap.
        const double gap = (span - sizes) / double(valid.size() - 1);
        double at = start(valid.first());
        for (const ObjectRef& ref : valid) {
            const double next = at + size(ref) + gap;
            set(ref, [&](ReportObject& o) { (across ? o.left : o.top) = at; });
            at = next;
        }
        return;
    }
    for (const ObjectRef& ref : valid.mid(1))
        set(ref, [&](ReportObject& o) {
            switch (how) {
            case Arrangement::Left:
                o.left = first.left;
                break;
            case Arrangement::HCenter:
                // Centres on the anchor: an anchor with left 100 and width 60, and an object 20
                // wide, gives the object a left of 120.
                o.left = first.left + (first.width - o.width) / 2;
                break;
            case Arrangement::Right:
                o.left = first.left + first.width - o.width;
                break;
            case Arrangement::Top:
                o.top = first.top;
                break;
            case Arrangement::VCenter:
                o.top = first.top + (first.height - o.height) / 2;
                break;
            case Arrangement::Bottom:
                o.top = first.top + first.height - o.height;
                break;
            case Arrangement::SameWidth:
                o.width = first.width;
                break;
            case Arrangement::SameHeight:
                o.height = first.height;
                break;
            default:
                break;
            }
        });
}

void ReportDesign::setBackground(const QString& picture)
{
    step();
    m_layout.backgroundPicture = picture;
}

namespace {

/** Where a band prints down a page; -1: a child band, placed after its parent. */
int printRank(const ReportBand& band, int previous)
{
    // Lower ranks print higher on the page. Engine kinds get fixed ranks spaced apart so that kept
    // kinds can sit between them.
    switch (band.kind) {
    case BandKind::ReportTitle:
        return 0;
    case BandKind::PageHeader:
        return 1;
    case BandKind::Header:
        return 3;
    case BandKind::MasterData:
        return 5;
    case BandKind::Footer:
        return 8;
    case BandKind::ReportSummary:
        return 9;
    case BandKind::PageFooter:
        return 11;
    case BandKind::Opaque:
        break;
    }
    // Kept bands are ranked by the start of their element name, checked in list order. A rank of
    // -1 marks a child band.
    static const QList<QPair<QString, int>> kept{{u"TfrxChild"_s, -1},        {u"TfrxDMPPageHeader"_s, 1},
                                                 {u"TfrxColumnHeader"_s, 2},  {u"TfrxGroupHeader"_s, 4},
                                                 {u"TfrxDetailData"_s, 6},    {u"TfrxSubdetailData"_s, 6},
                                                 {u"TfrxDataBand"_s, 6},      {u"TfrxGroupFooter"_s, 7},
                                                 {u"TfrxColumnFooter"_s, 10}, {u"TfrxOverlay"_s, 12}};
    for (const auto& [element, rank] : kept)
        if (band.element.startsWith(element))
            return rank;
    // An unrecognised kept band takes the rank of the band before it in the file, so the stable
    // sort keeps it right after that band.
    return previous;
}

QString childOf(const ReportBand& band)
{
    // Returns the name a band gives in its Child property, or an empty string when it has none.
    for (const auto& [name, value] : band.extra)
        if (name == u"Child"_s)
            return value;
    return {};
}

} // namespace

QList<int> ReportDesign::printOrder() const
{
    const QList<ReportBand>& bands = m_layout.page.bands;
    QList<QPair<int, int>> ranked;
    QList<int> children;
    int previous = 0;
    for (int b = 0; b < bands.size(); ++b) {
        const int rank = printRank(bands[b], previous);
        if (rank < 0) {
            children.append(b);
            continue;
        }
        ranked.append({rank, b});
        previous = rank;
    }
    // The stable sort keeps bands of equal rank in file order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<int> order;
    for (const auto& [rank, b] : ranked)
        order.append(b);
    // Each child after its parent, a child's child after it; one no band names goes last.
    for (qsizetype placed = -1; placed != children.size();) {
        placed = children.size();
        for (qsizetype i = 0; i < children.size(); ++i) {
            const ReportBand& child = bands[children[i]];
            const auto parent = std::find_if(order.begin(), order.end(), [&](int b) {
                return !child.name.isEmpty() && childOf(bands[b]) == child.name;
            });
            if (parent != order.end()) {
                order.insert(parent + 1, children.takeAt(i));
                break;
            }
        }
    }
    return order + children;
}

bool ReportDesign::isEditable(int band) const
{
    // Bands loaded as Opaque are the kept ones. An index out of range is not editable either.
    return band >= 0 && band < m_layout.page.bands.size() &&
           m_layout.page.bands[band].kind != BandKind::Opaque;
}

int ReportDesign::addBand(BandKind kind)
{
    QList<ReportBand>& bands = m_layout.page.bands;
    // At most one band of each kind is added: if one exists, its index is returned and no undo
    // step is recorded.
    for (int i = 0; i < bands.size(); ++i)
        if (bands[i].kind == kind)
            return i;
    step();
    ReportBand band;
    band.kind = kind;
    band.name = bandName(kind);
    band.height = kind == BandKind::MasterData ? 22 : 40;
    if (kind == BandKind::MasterData)
        band.dataSet = u"frxDBDataset1"_s;
    // The new band is inserted before the first band of a later kind, relying on BandKind's enum
    // order. With no later kind present, it goes at the end.
    const auto at =
        std::find_if(bands.begin(), bands.end(), [&](const ReportBand& b) { return b.kind > kind; });
    const int index = int(at - bands.begin());
    bands.insert(index, band);
    return index;
}

void ReportDesign::removeBand(int band)
{
    // Unlike resizeBand(), this also removes kept bands.
    if (band < 0 || band >= m_layout.page.bands.size())
        return;
    step();
    m_layout.page.bands.removeAt(band);
}

void ReportDesign::resizeBand(int band, double height)
{
    if (!isEditable(band))
        return;
    step();
    ReportBand& b = m_layout.page.bands[band];
    // The floor is the lowest object bottom, and at least MinimumSize. Objects reaching 30 with a
    // requested height of 20 give a height of 30.
    double lowest = MinimumSize;
    for (const ReportObject& o : b.objects)
        lowest = qMax(lowest, o.top + o.height);
    // A band never cuts its objects off.
    b.height = qMax(height, lowest);
}

void ReportDesign::setPage(const ReportPage& page, const QString& printerName)
{
    step();
    ReportPage changed = page;
    // A paper width or height below 10 mm is raised to 10 mm.
    changed.paperWidth = qMax(10.0, page.paperWidth);
    changed.paperHeight = qMax(10.0, page.paperHeight);
    // The bands and page objects come from the current layout, so any bands or objects in the
    // caller's page are ignored.
    changed.bands = m_layout.page.bands;
    changed.objects = m_layout.page.objects;
    m_layout.page = changed;
    m_layout.printerName = printerName;
    // A narrower content width can leave objects outside their bounds, so every object is clamped
    // again.
    for (ReportBand& band : m_layout.page.bands)
        for (ReportObject& o : band.objects)
            keepInside(o, band);
}

void ReportDesign::undo()
{
    // Each undo moves one snapshot back and stores the current state for redo; redo() mirrors this
    // in the other direction.
    if (m_undo.isEmpty())
        return;
    m_redo.append(m_layout);
    m_layout = m_undo.takeLast();
}

void ReportDesign::redo()
{
    if (m_redo.isEmpty())
        return;
    m_undo.append(m_layout);
    m_layout = m_redo.takeLast();
}
