#include "platform/ui/bound_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/ui/axis_labels.h"
#include "platform/ui/bound_grid.h"

namespace quorvane::ui {

namespace {

// Colours handed to series that ask for an automatic one, by series position;
// white is left out, the chart's background is white.
const QColor Palette[] = {Qt::red,      Qt::darkGreen, Qt::darkYellow, Qt::blue,  Qt::gray,        Qt::magenta,
                          Qt::darkCyan, Qt::darkBlue,  Qt::darkRed,    Qt::green, Qt::darkMagenta, Qt::black};

bool lessByKey(const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; }

// The graph of a point series. On the screen its points are stamped once into a
// picture of the plot area, and the picture is copied while nothing it shows
// has changed: the points, their look, the axes and the plot's size. Tens of
// thousands of raw points take milliseconds to stamp at every redraw (after a
// calculation that left them as they were, a legend or option toggled); the
// copy takes a fraction of that. Vector output, a scaled painter, a series of
// few points and a look drawn for the first time draw as usual.
class PointGraph final : public QCPGraph {
public:
    using QCPGraph::QCPGraph;
    /// The points were replaced or removed.
    void pointsChanged()
    {
        look_.reset();
        seen_.reset();
    }

protected:
    void draw(QCPPainter* painter) override
    {
        // The chart's painter stands half a pixel off while it smooths (as every
        // painter of the chart library does); the picture is placed by pixels.
        const bool smooth = painter->antialiasing();
        QTransform pixels = painter->transform();
        if (smooth)
            pixels.translate(-0.5, -0.5);
        QRectF clip = painter->clipBoundingRect();
        if (smooth)
            clip.translate(0.5, 0.5);
        const QRect area = clip.toAlignedRect();
        if (!pictured(painter, pixels, area)) {
            QCPGraph::draw(painter);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatioF();
        const Look look = lookNow(area, ratio);
        // The picture reaches a stamp's width above and left of the plot area: a
        // stamp cut by the area's edge then stands at a positive pixel there too,
        // and the painter rounds its place as it does on the chart.
        const int margin = std::max(scatterStyle().pixmap().width(), scatterStyle().pixmap().height()) + 2;
        const QRect pictureArea = area.adjusted(-margin, -margin, 0, 0);
        if (look_ != look) {
            if (seen_ != look) {
                // Points that change at every redraw (those averaged anew at each
                // calculation) would gain nothing from a picture: a look is
                // pictured when it is drawn a second time.
                seen_ = look;
                QCPGraph::draw(painter);
                return;
            }
            if (picture_.size() != pictureArea.size() * ratio || picture_.devicePixelRatio() != ratio) {
                picture_ = QImage(pictureArea.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                picture_.setDevicePixelRatio(ratio);
            }
            picture_.fill(Qt::transparent);
            // Stamped as the chart would stamp them: the same clip, hints and offset.
            QCPPainter stamp(&picture_);
            stamp.setModes(painter->modes());
            stamp.setRenderHints(painter->renderHints() & ~QPainter::Antialiasing);
            stamp.translate(-pictureArea.topLeft());
            stamp.setClipRect(area);
            stamp.setAntialiasing(smooth);
            QCPGraph::draw(&stamp);
            look_ = look;
        }
        painter->save();
        painter->setTransform(pixels);
        painter->drawImage(area.topLeft(), picture_, QRectF(QPointF(margin, margin) * ratio, area.size() * ratio));
        painter->restore();
    }

private:
    /// Below this many points, stamping them costs less than copying a picture.
    static constexpr int FewPoints = 4096;

    struct Look {
        QRect area;
        qreal ratio = 1;
        QCPRange keys, values;
        bool keysReversed = false, valuesReversed = false;
        QCPAxis::ScaleType keyScale = QCPAxis::stLinear, valueScale = QCPAxis::stLinear;
        qint64 stampKey = 0;
        QPen pen;
        QBrush brush;
        int lineStyle = 0, skip = 0, count = 0;
        bool antialiased = false;
        bool operator==(const Look&) const = default;
    };

    bool pictured(QCPPainter* painter, const QTransform& pixels, const QRect& area) const
    {
        const QPaintDevice* device = painter->device();
        const int type = device ? device->devType() : 0;
        return mDataContainer->size() >= FewPoints && painter->hasClipping() && !area.isEmpty() &&
               scatterStyle().shape() == QCPScatterStyle::ssPixmap &&
               !painter->modes().testFlag(QCPPainter::pmVectorized) &&
               (type == QInternal::Pixmap || type == QInternal::Image) && pixels.type() == QTransform::TxNone &&
               selection().isEmpty() && keyAxis() && valueAxis();
    }

    Look lookNow(const QRect& area, qreal ratio) const
    {
        const QCPAxis* k = keyAxis();
        const QCPAxis* v = valueAxis();
        return Look{area,
                    ratio,
                    k->range(),
                    v->range(),
                    k->rangeReversed(),
                    v->rangeReversed(),
                    k->scaleType(),
                    v->scaleType(),
                    scatterStyle().pixmap().cacheKey(),
                    pen(),
                    brush(),
                    static_cast<int>(lineStyle()),
                    scatterSkip(),
                    mDataContainer->size(),
                    antialiasedScatters()};
    }

    std::optional<Look> look_; ///< the look of the picture
    std::optional<Look> seen_; ///< the look last drawn without a picture
    QImage picture_;
};

} // namespace

QString formatGroupedNumber(double value, const QString& pattern, const QLocale& locale)
{
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    const QString intPart = point < 0 ? pattern : pattern.left(point);
    const QString decPart = point < 0 ? QString() : pattern.mid(point + 1);
    const int minDecimals = static_cast<int>(decPart.count(QLatin1Char('0')));
    const int maxDecimals = minDecimals + static_cast<int>(decPart.count(QLatin1Char('#')));
    const bool grouped = intPart.contains(QLatin1Char(','));
    const int minInteger = static_cast<int>(intPart.count(QLatin1Char('0')));

    // The rounding rule of the display formats, then trailing zeros beyond the
    // minimum number of decimals are dropped.
    std::string fixed = std::string(static_cast<std::size_t>(std::max(minInteger, 1)), '0');
    if (maxDecimals > 0)
        fixed += "." + std::string(static_cast<std::size_t>(maxDecimals), '0');
    QString s = QString::fromStdString(data::formatDisplay(value, fixed, '.'));
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        s.remove(0, 1);
    QString digits = s;
    QString decimals;
    if (const qsizetype p = s.indexOf(QLatin1Char('.')); p >= 0) {
        digits = s.left(p);
        decimals = s.mid(p + 1);
        while (decimals.size() > minDecimals && decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
    }
    if (grouped) {
        const QString sep = locale.groupSeparator();
        for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
            digits.insert(i, sep);
    }
    QString out = negative ? locale.negativeSign() + digits : digits;
    if (!decimals.isEmpty())
        out += locale.decimalPoint() + decimals;
    return out;
}

// ---- series ---------------------------------------------------------------------

ChartSeries::ChartSeries(DBChart& chart, QCPGraph* graph, Kind kind) : chart_(chart), graph_(graph), kind_(kind) {}

ChartSeries::~ChartSeries()
{
    if (table_)
        table_->removeObserver(this);
}

QString ChartSeries::title() const { return graph_->name(); }

void ChartSeries::setTitle(const QString& title)
{
    graph_->setName(title);
    chart_.scheduleRedraw();
}

void ChartSeries::setLegend(Legend legend)
{
    legend_ = legend;
    chart_.updateLegend();
}

QColor ChartSeries::color() const { return kind_ == Kind::Line ? graph_->pen().color() : shape_.brush().color(); }

void ChartSeries::drawPointsAsShapes(bool shapes)
{
    if (kind_ != Kind::Points)
        return;
    if (shapes) {
        graph_->setScatterStyle(shape_);
        return;
    }
    // The shape drawn once, antialiased, into a picture the size of a point: the
    // raster engine fills an ellipse point by point far slower than it copies it.
    const int across = static_cast<int>(shape_.size());
    QPixmap stamp(across, across);
    stamp.fill(Qt::transparent);
    {
        QCPPainter painter(&stamp);
        painter.setRenderHint(QPainter::Antialiasing);
        shape_.applyTo(&painter, QPen(shape_.brush().color()));
        shape_.drawShape(&painter, across / 2.0, across / 2.0);
    }
    graph_->setScatterStyle(QCPScatterStyle(stamp));
}

void ChartSeries::pointsChanged()
{
    if (auto* points = dynamic_cast<PointGraph*>(graph_))
        points->pointsChanged();
}

int ChartSeries::width() const { return graph_->pen().width(); }

void ChartSeries::setTable(data::CurveTable* table, const std::string& yField)
{
    filledVersion_.reset();
    if (table_)
        table_->removeObserver(this);
    table_ = table;
    yField_ = table ? table->field(yField) : -1;
    errorField_ = table && !errorFieldName_.empty() ? table->fieldIndex(errorFieldName_) : -1;
    if (table_)
        table_->addObserver(this);
    tableChanged();
}

void ChartSeries::setErrorField(const std::string& field)
{
    errorFieldName_ = field;
    errorField_ = table_ && !field.empty() ? table_->fieldIndex(field) : -1;
    filledVersion_.reset();
    tableChanged();
}

void ChartSeries::showErrorBars(std::optional<double> multiplier)
{
    if (!multiplier || !hasErrorField()) {
        if (errorBars_) {
            chart_.removePlottable(errorBars_);
            errorBars_ = nullptr;
        }
    } else {
        if (!errorBars_) {
            errorBars_ = new QCPErrorBars(graph_->keyAxis(), graph_->valueAxis());
            errorBars_->setDataPlottable(graph_);
            errorBars_->setErrorType(QCPErrorBars::etValueError);
            errorBars_->setLayer(graph_->layer());
            errorBars_->setVisible(graph_->visible());
            errorBars_->removeFromLegend();
            // Upright and level strokes: as sharp without smoothing, and drawn far quicker.
            errorBars_->setAntialiased(false);
        }
        const QColor c = color();
        errorBars_->setPen(QPen(c, 1));
        // Bars reach to the edge of the point, whiskers a little wider than it.
        const double across = kind_ == Kind::Points ? 2 * pointSize_ + 1 : width();
        errorBars_->setSymbolGap(across);
        errorBars_->setWhiskerWidth(across + 2);
        errorMultiplier_ = *multiplier;
        if (errors_.size() != graph_->data()->size()) {
            // Bars shown for the first time: the points are read again with their uncertainties.
            filledVersion_.reset();
            stale_ = true;
        }
        fillErrorBars();
    }
    ranges_[0] = ranges_[1] = {};
    chart_.scheduleRedraw();
}

void ChartSeries::fillErrorBars()
{
    if (!errorBars_)
        return;
    QVector<double> bars(errors_.size());
    for (qsizetype i = 0; i < errors_.size(); ++i)
        bars[i] = std::abs(errors_[i]) * errorMultiplier_; // NaN, an empty uncertainty, draws no bar
    // Without uncertainties (a table lacking the field) the bars stay empty.
    if (bars.size() != graph_->data()->size())
        bars.clear();
    errorBars_->setData(bars);
}

void ChartSeries::setOrder(Order order)
{
    order_ = order;
    filledVersion_.reset();
    tableChanged();
}

void ChartSeries::clear()
{
    graph_->data()->set(QVector<QCPGraphData>(), true);
    pointsChanged();
    points_.clear();
    errors_.clear();
    fillErrorBars();
    filledVersion_.reset();
    filled_[0] = filled_[1] = {};
    ranges_[0] = ranges_[1] = {};
    stale_ = false;
    chart_.scheduleRedraw();
}

void ChartSeries::setVisible(bool visible)
{
    graph_->setVisible(visible);
    if (errorBars_)
        errorBars_->setVisible(visible);
    chart_.scheduleRedraw();
}

bool ChartSeries::isVisible() const { return graph_->visible(); }

int ChartSeries::pointCount()
{
    refill();
    return graph_->data()->size();
}

double ChartSeries::x(int i)
{
    refill();
    return graph_->data()->at(i)->key;
}

double ChartSeries::y(int i)
{
    refill();
    return graph_->data()->at(i)->value;
}

QCPRange ChartSeries::valueRange(QCP::SignDomain domain, bool& found)
{
    refill();
    RangeCache& c = ranges_[domain == QCP::sdPositive ? 1 : 0];
    if (!c.valid) {
        const FilledRange& filled = filled_[domain == QCP::sdPositive ? 1 : 0];
        c.found = filled.found;
        c.range = filled.range;
        if (errorBars_ && c.found && errors_.size() == graph_->data()->size()) {
            // The axis takes in the bars too, so none is cut off at the edge.
            for (int i = 0; i < errors_.size(); ++i) {
                const double v = graph_->data()->at(i)->value, e = std::abs(errors_[i]) * errorMultiplier_;
                if (!std::isfinite(v) || !std::isfinite(e))
                    continue;
                for (const double end : {v - e, v + e})
                    if (domain != QCP::sdPositive || end > 0)
                        c.range.expand(end);
            }
        }
        c.valid = true;
    }
    found = c.found;
    return c.range;
}

void ChartSeries::tableChanged()
{
    stale_ = true;
    chart_.scheduleRedraw();
}

void ChartSeries::refill()
{
    if (!stale_)
        return;
    stale_ = false;
    const bool open = table_ && table_->isOpen();
    if (open && filledVersion_ == table_->version())
        return; // the same rows as drawn (a table closed and opened again)
    filledVersion_ = open ? std::optional<std::uint64_t>(table_->version()) : std::nullopt;
    // The points are written over those of the last fill: the chart lets go of
    // them first, so their memory is used again rather than taken anew.
    graph_->data()->set(QVector<QCPGraphData>(), true);
    QVector<QCPGraphData>& points = points_;
    QVector<double>& errors = errors_;
    // The ranges of the values are taken as they are read, which saves the axis
    // reading every point again: both signs, and the positive values only.
    FilledRange both, positive;
    // The uncertainties are read only while bars show them.
    const bool withErrors = open && errorField_ >= 0 && errorBars_;
    points.resize(open ? table_->rowCount() : 0);
    errors.resize(withErrors ? points.size() : 0);
    if (open) {
        QCPGraphData* point = points.data();
        double* error = errors.data();
        const auto& fields = table_->fields();
        const auto isText = [&](int f) { return fields[static_cast<std::size_t>(f)].type == data::FieldType::Text; };
        constexpr int ageField = 0; // the table's ordering field
        const bool ageText = isText(ageField), yText = isText(yField_);
        const bool errorText = withErrors && isText(errorField_);
        const unsigned yBit = 1u << yField_, errorBit = withErrors ? 1u << errorField_ : 0u;
        constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
        table_->forEachRow([&](const double* v, std::uint8_t nulls) {
            if (nulls & 1u) // a row without an age has no place on the chart
                return;
            // An empty value leaves a gap rather than a point at zero; a text reads as 0.
            const double y = nulls & yBit ? NaN : yText ? 0.0 : v[yField_];
            point->key = ageText ? 0.0 : v[ageField];
            point->value = y;
            ++point;
            if (std::isfinite(y)) {
                both.take(y);
                if (y > 0)
                    positive.take(y);
            }
            if (withErrors)
                *error++ = nulls & errorBit ? NaN : errorText ? 0.0 : v[errorField_];
        });
        points.resize(point - points.data());
        errors.resize(withErrors ? points.size() : 0);
    }
    if (order_ == Order::SortedByX && !std::is_sorted(points.begin(), points.end(), lessByKey)) {
        if (withErrors) {
            // The uncertainties follow their points.
            std::vector<int> order(static_cast<std::size_t>(points.size()));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lessByKey(points[a], points[b]); });
            QVector<QCPGraphData> p;
            QVector<double> e;
            for (int i : order) {
                p.push_back(points[i]);
                e.push_back(errors[i]);
            }
            points.swap(p);
            errors.swap(e);
        } else {
            std::stable_sort(points.begin(), points.end(), lessByKey);
        }
    }
    // Rows come in ascending Age, so both orders are already sorted by key; the
    // container is told so and keeps equal ages in the order given.
    graph_->data()->set(points, true);
    pointsChanged();
    filled_[0] = both;
    filled_[1] = positive;
    fillErrorBars();
    ranges_[0] = ranges_[1] = {};
}

// ---- axis -------------------------------------------------------------------------

ChartAxis::ChartAxis(DBChart& chart, QCPAxis* axis) : chart_(chart), axis_(axis) {}

void ChartAxis::setAutomatic(bool automatic)
{
    automatic_ = automatic;
    apply();
}

void ChartAxis::setMinimum(double value)
{
    // With automatic scaling the limits to check against are those of the data now.
    if (automatic_)
        chart_.refreshData();
    if (value > max_)
        throw ChartError(text::AxisMinimumAboveMaximum);
    min_ = value;
    apply();
}

void ChartAxis::setMaximum(double value)
{
    if (automatic_)
        chart_.refreshData();
    if (value < min_)
        throw ChartError(text::AxisMaximumBelowMinimum);
    max_ = value;
    apply();
}

void ChartAxis::setLogarithmic(bool logarithmic)
{
    if (logarithmic && !log_) {
        double lowest = min_;
        if (automatic_) {
            bool found = false;
            for (int i = 0; i < chart_.seriesCount(); ++i) {
                ChartSeries& s = chart_.series(i);
                s.refill();
                if (!s.isVisible())
                    continue;
                bool any = false;
                const QCPRange r = s.valueRange(QCP::sdBoth, any);
                if (any) {
                    lowest = found ? std::min(lowest, r.lower) : r.lower;
                    found = true;
                }
            }
            if (!found)
                lowest = 1.0;
        }
        if (!(lowest > 0.0))
            throw ChartError(text::AxisLogNeedsPositive);
    }
    log_ = logarithmic;
    if (log_) {
        axis_->setScaleType(QCPAxis::stLogarithmic);
    } else {
        axis_->setScaleType(QCPAxis::stLinear);
    }
    axis_->setTicker(QSharedPointer<QCPAxisTicker>(new AxisLabelTicker(log_)));
    apply();
}

void ChartAxis::setTitle(const QString& title)
{
    axis_->setLabel(title);
    chart_.scheduleRedraw();
}

QString ChartAxis::title() const { return axis_->label(); }

void ChartAxis::apply()
{
    if (!automatic_)
        axis_->setRange(min_, max_);
    chart_.scheduleRedraw();
}

// ---- chart --------------------------------------------------------------------------

DBChart::DBChart(QWidget* parent) : QCustomPlot(parent), left_(*this, yAxis)
{
    setBackground(Qt::white);
    legend->setVisible(true);
    legend->setBrush(Qt::white);
    // The legend stands right of the plot, so it never hides a curve.
    axisRect()->insetLayout()->take(legend);
    auto* side = new QCPLayoutGrid;
    plotLayout()->addElement(0, 1, side);
    plotLayout()->setColumnStretchFactor(1, 0.001);
    side->addElement(0, 0, legend);
    side->addElement(1, 0, new QCPLayoutElement(this)); // takes the height the legend leaves
    side->setRowStretchFactor(0, 0.001);
    side->setMargins(QMargins(0, 12, 8, 0));
    legend->setMargins(QMargins(6, 4, 6, 4));
    legend->setLayer(QStringLiteral("legend"));
    xAxis->setLabel(QStringLiteral("Age"));
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new AxisLabelTicker(false)));
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new AxisLabelTicker(false, AgeAxisStyle)));
    setNoAntialiasingOnDrag(true);
    connect(this, &QCustomPlot::beforeReplot, this, &DBChart::refreshData);
}

DBChart::~DBChart()
{
    // Series unbind from their tables before the plottables go.
    series_.clear();
}

ChartSeries& DBChart::addLineSeries(const QString& title, const QColor& color, int width)
{
    QCPGraph* g = addGraph(xAxis, yAxis);
    g->setName(title);
    g->setPen(QPen(color, width));
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    g->setAdaptiveSampling(true);
    series_.push_back(std::unique_ptr<ChartSeries>(new ChartSeries(*this, g, ChartSeries::Kind::Line)));
    return *series_.back();
}

ChartSeries& DBChart::addPointSeries(const QString& title, ChartSeries::PointStyle style, int size, const QColor& color)
{
    const QColor c = color.isValid() ? color : Palette[series_.size() % std::size(Palette)];
    QCPGraph* g = new PointGraph(xAxis, yAxis);
    g->setName(title);
    g->setLineStyle(QCPGraph::lsNone);
    g->setPen(QPen(c));
    g->setAdaptiveSampling(true);
    auto* s = new ChartSeries(*this, g, ChartSeries::Kind::Points);
    s->pointStyle_ = style;
    s->pointSize_ = size;
    // `size` is measured from the centre, so a point is 2 * size + 1 pixels across.
    // Circles are filled in the series' colour without an outline; a disc shape
    // would be filled with the outline's colour, black when there is none.
    s->shape_ = QCPScatterStyle(style == ChartSeries::PointStyle::Circle ? QCPScatterStyle::ssCircle
                                                                         : QCPScatterStyle::ssSquare,
                                c, c, 2 * size + 1);
    if (style == ChartSeries::PointStyle::Circle)
        s->shape_.setPen(Qt::NoPen);
    s->drawPointsAsShapes(false);
    series_.push_back(std::unique_ptr<ChartSeries>(s));
    return *series_.back();
}

ChartSeries* DBChart::series(const QString& title)
{
    for (auto& s : series_)
        if (s->title() == title)
            return s.get();
    return nullptr;
}

void DBChart::shadeBetween(ChartSeries& lower, ChartSeries& upper, const QColor& fill, const QString& title)
{
    for (ChartSeries* s : {&lower, &upper})
        s->graph()->setLayer(bandLayer());
    upper.graph()->setChannelFillGraph(lower.graph());
    upper.graph()->setBrush(fill);
    upper.graph()->setName(title);
    lower.legend_ = ChartSeries::Legend::Never;
    upper.legend_ = ChartSeries::Legend::WhileFilled;
    updateLegend();
}

QCPLayer* DBChart::bandLayer()
{
    static const QString layerName = QStringLiteral("bands");
    if (!layer(layerName))
        addLayer(layerName, layer(QStringLiteral("main")), QCustomPlot::limBelow);
    return layer(layerName);
}

void DBChart::setEnvelope(ChartSeries& lower, ChartSeries& upper)
{
    const QColor fill = envelopeFill_ ? envelopeFill_->brush().color() : QColor();
    shadeEnvelope(QColor());
    envelopeLower_ = &lower;
    envelopeUpper_ = &upper;
    if (fill.isValid())
        shadeEnvelope(fill);
}

void DBChart::shadeEnvelope(const QColor& fill)
{
    if (!fill.isValid() || !envelopeLower_ || !envelopeUpper_) {
        if (envelopeFill_) {
            removePlottable(envelopeFill_);
            envelopeFill_ = nullptr;
            scheduleRedraw();
        }
        return;
    }
    if (!envelopeFill_) {
        // A graph of its own, below the series' layer: the curves keep their place
        // and order, and the fill lies behind every one of them.
        envelopeFill_ = new QCPGraph(xAxis, yAxis);
        envelopeFill_->setLayer(bandLayer());
        envelopeFill_->setPen(Qt::NoPen);
        envelopeFill_->setLineStyle(QCPGraph::lsLine);
        envelopeFill_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        envelopeFill_->setAdaptiveSampling(true);
        envelopeFill_->setData(envelopeUpper_->graph()->data());
        envelopeFill_->setChannelFillGraph(envelopeLower_->graph());
        envelopeFill_->removeFromLegend();
    }
    envelopeFill_->setBrush(fill);
    scheduleRedraw();
}

void DBChart::setErrorBars(std::optional<double> multiplier)
{
    errorMultiplier_ = multiplier;
    for (auto& s : series_)
        s->showErrorBars(multiplier);
    scheduleRedraw();
}

void DBChart::setAgeAxisReversed(bool reversed)
{
    xAxis->setRangeReversed(reversed);
    scheduleRedraw();
}

void DBChart::setValueAxisReversed(bool reversed)
{
    yAxis->setRangeReversed(reversed);
    scheduleRedraw();
}

bool DBChart::ageAxisReversed() const { return xAxis->rangeReversed(); }

bool DBChart::valueAxisReversed() const { return yAxis->rangeReversed(); }

void DBChart::updateLegend()
{
    rebuildLegend();
    scheduleRedraw();
}

void DBChart::rebuildLegend()
{
    legend->clearItems();
    for (auto& s : series_) {
        if (!s->isVisible() || s->legend_ == ChartSeries::Legend::Never)
            continue;
        if (s->legend_ == ChartSeries::Legend::WhileFilled && s->graph()->data()->isEmpty())
            continue;
        s->graph()->addToLegend();
    }
}

void DBChart::setBottomTitle(const QString& title)
{
    xAxis->setLabel(title);
    scheduleRedraw();
}

void DBChart::setMarkedValueRange(std::optional<QCPRange> range)
{
    markedValues_ = range;
    scheduleRedraw();
}

void DBChart::redraw()
{
    redrawPending_ = false;
    replot(QCustomPlot::rpImmediateRefresh);
}

void DBChart::scheduleRedraw()
{
    if (!isVisible()) {
        redrawPending_ = true;
        return;
    }
    replot(QCustomPlot::rpQueuedReplot);
}

DBChart::PointsAsShapes::PointsAsShapes(DBChart& chart) : chart_(chart)
{
    for (auto& s : chart_.series_)
        s->drawPointsAsShapes(true);
}

DBChart::PointsAsShapes::~PointsAsShapes()
{
    for (auto& s : chart_.series_)
        s->drawPointsAsShapes(false);
}

void DBChart::resizeEvent(QResizeEvent* event)
{
    if (isVisible()) {
        QCustomPlot::resizeEvent(event);
        return;
    }
    // The chart library would draw now: with every series of a page the user has
    // not opened refilled from its table.
    setViewport(rect());
    redrawPending_ = true;
}

void DBChart::showEvent(QShowEvent* event)
{
    QCustomPlot::showEvent(event);
    if (redrawPending_) {
        redrawPending_ = false;
        replot(QCustomPlot::rpQueuedReplot);
    }
}

void DBChart::refreshData()
{
    bool legendFollowsData = false;
    for (auto& s : series_) {
        s->refill();
        legendFollowsData = legendFollowsData || s->legend_ == ChartSeries::Legend::WhileFilled;
    }
    if (legendFollowsData) // the entry of a band comes and goes with its points
        rebuildLegend();
    if (envelopeFill_) // the shade shows while both its curves do
        envelopeFill_->setVisible(envelopeLower_->isVisible() && envelopeUpper_->isVisible());
    xAxis->rescale(true);
    if (left_.automatic_) {
        bool found = false;
        QCPRange range;
        const QCP::SignDomain domain = left_.log_ ? QCP::sdPositive : QCP::sdBoth;
        for (auto& s : series_) {
            if (!s->isVisible())
                continue;
            bool any = false;
            const QCPRange r = s->valueRange(domain, any);
            if (!any)
                continue;
            range = found ? QCPRange(std::min(range.lower, r.lower), std::max(range.upper, r.upper)) : r;
            found = true;
        }
        if (markedValues_ && (!left_.log_ || markedValues_->lower > 0.0)) {
            const QCPRange& m = *markedValues_;
            range = found ? QCPRange(std::min(range.lower, m.lower), std::max(range.upper, m.upper)) : m;
            found = true;
        }
        if (found) {
            left_.min_ = range.lower;
            left_.max_ = range.upper;
            if (range.lower == range.upper) {
                // One value only: the axis keeps its extent, centred on that value.
                const QCPRange now = yAxis->range();
                if (left_.log_)
                    range = QCPRange(range.lower / std::sqrt(now.upper / now.lower),
                                     range.upper * std::sqrt(now.upper / now.lower));
                else
                    range = QCPRange(range.lower - now.size() / 2, range.upper + now.size() / 2);
            }
            yAxis->setRange(range);
        }
    }
}

} // namespace quorvane::ui
