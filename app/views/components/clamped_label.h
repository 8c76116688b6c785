#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

// Plain text cut to at most a number of lines, the last one ending in an ellipsis when the text
// goes on (a card's title, description and command). It is a QLabel so screen readers read the
// whole text; only the painting is its own. The colour is asked for at every paint, so a theme
// change needs nothing but a repaint.
class ClampedLabel : public QLabel
{
    Q_OBJECT

public:
    ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return maxLines_; }
    // Break long words anywhere (commands and paths have few spaces).
    void setBreakAnywhere(bool anywhere);
    void setColor(std::function<QColor()> color);

    // The lines painted at `width` (the last one elided when cut).
    QStringList visibleLines(int width) const;
    bool isElided(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout
    {
        QStringList lines;
        bool elided = false;
        int lineHeight = 0;
    };
    // The lines for a width, remembered for the last width asked (layouts ask again and again
    // for the same one, and a grid of cards asks for many).
    const Layout& layoutFor(int width) const;
    Layout computeLayout(int width) const;

    int maxLines_;
    bool breakAnywhere_ = false;
    std::function<QColor()> color_;

    mutable Layout cached_;
    mutable int cachedWidth_ = -1;
    mutable QString cachedText_;
    mutable QFont cachedFont_;
    mutable bool cachedBreakAnywhere_ = false;
};
