/*
 * Makes one chip per tag and places them from left to right, either wrapping or dropping what
 * doesn't fit. A single routine, arrange, serves both measuring for heightForWidth and real
 * placement on resize, so the two can't disagree.
 */
#include "views/recipes/recipe_tags.h"

#include "views/components/chip.h"

namespace {
constexpr int kGap = 6;
} // namespace

RecipeTags::RecipeTags(const QStringList& tags, bool wrap, QWidget* parent)
    : QWidget(parent)
    , wrap_(wrap)
{
    for (const QString& tag : tags)
        chips_.append(Chip::tag(tag, this));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// With width 100 and chips 40, 50 and 30 wide, the second ends at 46 + 50 = 96 and fits; the third
// would end at 102 + 30 = 132, so it wraps or is hidden.
int RecipeTags::arrange(int width, bool apply) const
{
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (Chip* chip : chips_) {
        const QSize size = chip->sizeHint();
        // The first chip of a row is placed even when too wide, and is then cut to the available
        // width.
        if (x > 0 && x + size.width() > width) {
            if (!wrap_) {
                // One line only: this tag and the rest are left out.
                if (apply)
                    for (qsizetype i = chips_.indexOf(chip); i < chips_.size(); ++i)
                        chips_[i]->hide();
                break;
            }
            x = 0;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        if (apply) {
            chip->setGeometry(QRect(QPoint(x, y), QSize(qMin(size.width(), width), size.height())));
            chip->show();
        }
        x += size.width() + kGap;
        rowHeight = qMax(rowHeight, size.height());
    }
    return y + rowHeight;
}

int RecipeTags::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize RecipeTags::sizeHint() const
{
    int width = 0;
    for (Chip* chip : chips_)
        width += chip->sizeHint().width() + kGap;
    const int height = chips_.isEmpty() ? 0 : chips_.first()->sizeHint().height();
    // Removes the gap counted after the last chip; without tags qMax turns -6 into 0.
    return {qMax(0, width - kGap), height};
}

QSize RecipeTags::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the row, leaving arrange to deal with the overflow.
    return {0, chips_.isEmpty() ? 0 : chips_.first()->sizeHint().height()};
}

void RecipeTags::resizeEvent(QResizeEvent* event)
{
    arrange(width(), true);
    QWidget::resizeEvent(event);
}
