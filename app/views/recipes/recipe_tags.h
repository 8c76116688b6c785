#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class Chip;

// A recipe's tags as small labels. On a card they stay on one line and the ones that do not fit
// are left out; in the detail dialog they wrap onto further lines.
class RecipeTags : public QWidget
{
    Q_OBJECT

public:
    RecipeTags(const QStringList& tags, bool wrap, QWidget* parent = nullptr);

    const QList<Chip*>& chips() const { return chips_; }

    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the chips in `width`; returns the height used. Only measures when `apply` is false.
    int arrange(int width, bool apply) const;

    QList<Chip*> chips_;
    bool wrap_;
};
