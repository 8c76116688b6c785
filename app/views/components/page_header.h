#pragma once

#include "views/components/window_bar.h"

#include <QAbstractButton>
#include <QString>

class QLabel;

// The bar across the top of a pushed page, in place of the main title bar: a back button (left
// arrow, "戻る"), an optional icon in the primary colour and the page's title; at the right the
// window buttons, and the whole bar is the window's drag area (WindowBar).
class PageHeader : public WindowBar
{
    Q_OBJECT

public:
    explicit PageHeader(const QString& title, const QString& iconName = {}, QWidget* parent = nullptr);

    QAbstractButton* backButton() const { return back_; }
    QString title() const;
    // Puts a control at the right of the bar, before the window buttons (the page's own actions).
    void addTrailing(QWidget* widget);
    QString iconName() const { return iconName_; }

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractButton* back_;
    QLabel* title_;
    QString iconName_;
};
