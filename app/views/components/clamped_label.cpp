/*
 * Breaks plain text into lines for a width and cuts the last permitted one with an ellipsis. The
 * height, the line queries and the painting all go through layoutFor, which keeps one result and
 * recomputes it when the width, font, text or break mode differs. Setters therefore need not clear
 * the cache, not even QLabel's own setText. The label's text itself stays whole.
 */
#include "views/components/clamped_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

// A limit of zero or less becomes one, so the index of the last line in computeLayout cannot be
// negative.
ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(parent)
    , maxLines_(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width: a narrower label may need more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setBreakAnywhere(bool anywhere)
{
    breakAnywhere_ = anywhere;
    // The break mode can change the number of lines, so the layout has to ask for the height
    // again. A colour change needs only the repaint.
    updateGeometry();
    update();
}

void ClampedLabel::setColor(std::function<QColor()> color)
{
    color_ = std::move(color);
    update();
}

// The reference points into the cache: a later call with other inputs overwrites what it refers
// to.
const ClampedLabel::Layout& ClampedLabel::layoutFor(int width) const
{
    if (width != cachedWidth_ || breakAnywhere_ != cachedBreakAnywhere_ || font() != cachedFont_ ||
        text() != cachedText_) {
        cached_ = computeLayout(width);
        cachedWidth_ = width;
        cachedBreakAnywhere_ = breakAnywhere_;
        cachedFont_ = font();
        cachedText_ = text();
    }
    return cached_;
}

ClampedLabel::Layout ClampedLabel::computeLayout(int width) const
{
    Layout result;
    const QFontMetrics metrics(font());
    result.lineHeight = metrics.lineSpacing();
    // No lines without a width, but the line height is already set, so heightForWidth still
    // returns one line.
    if (width <= 0)
        return result;

    // Line breaks in the text stay line breaks.
    QString content = text();
    // QTextLayout breaks at the line separator, not at a newline. One character replaces one, so
    // the positions it reports also index content.
    content.replace(u'\n', QChar::LineSeparator);

    QTextLayout layout(content, font());
    QTextOption option;
    option.setWrapMode(breakAnywhere_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line ends, so it must be set before the height and length
        // are read or the next line is created.
        line.setLineWidth(width);
        // A CJK line is taller than the Latin face says.
        result.lineHeight = qMax(result.lineHeight, static_cast<int>(std::ceil(line.height())));
        // With a limit of 3, two lines are stored as they break, and the third, reached when the
        // size is 2, comes here.
        if (result.lines.size() == maxLines_ - 1) {
            // The last line that is shown takes the rest of the text, cut with an ellipsis.
            QString rest = content.mid(line.textStart());
            const bool more = layout.createLine().isValid();
            // elidedText works on a single line, so remaining breaks become spaces: "a\nb" limited
            // to one line shows "a b" if that fits.
            rest.replace(QChar::LineSeparator, u' ');
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
            result.elided = more || elided != rest;
            result.lines.append(elided);
            break;
        }
        // A break counts towards the line it ends and is dropped here. An empty line stays in the
        // list as an empty string and keeps its height.
        result.lines.append(content.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    return result;
}

QStringList ClampedLabel::visibleLines(int width) const
{
    return layoutFor(width).lines;
}

bool ClampedLabel::isElided(int width) const
{
    return layoutFor(width).elided;
}

int ClampedLabel::heightForWidth(int width) const
{
    const Layout& layout = layoutFor(width);
    return qMax<qsizetype>(1, layout.lines.size()) * layout.lineHeight;
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Short text asks for its own width, longer text for 320 and the height it wraps to there: an
    // advance of 200 gives 201, one of 500 gives 320.
    const int width = qMin(metrics.horizontalAdvance(text()) + 1, 320);
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    // A zero minimum width lets a layout squeeze the label, and the text is then cut to fit.
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    const Layout layout = layoutFor(contentsRect().width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(color_ ? color_() : palette().color(QPalette::WindowText));
    // A layout that gave less height than asked for gets fewer lines (the last one cut), never
    // text drawn over what lies below.
    const int fitting = qMax(1, contentsRect().height() / qMax(1, layout.lineHeight));
    // With a height of 40 and lines of 18, two fit, so two of three lines are painted.
    const qsizetype count = qMin<qsizetype>(layout.lines.size(), fitting);
    QRect line = contentsRect();
    line.setHeight(layout.lineHeight);
    for (qsizetype i = 0; i < count; ++i) {
        QString text = layout.lines[i];
        // This line fits its width and would not be cut by itself. The appended ellipsis marks the
        // missing lines, and elidedText shortens the text if the two together are too wide.
        if (i == count - 1 && count < layout.lines.size())
            text = QFontMetrics(font()).elidedText(text + QChar(0x2026), Qt::ElideRight, line.width());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        line.translate(0, layout.lineHeight);
    }
}
