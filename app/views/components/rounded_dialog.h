#pragma once

#include <QDialog>

// A dialog drawn as the program's own rounded panel (the low container colour with a thin outline)
// instead of the platform's frame: the small dialogs of the edit screen.
class RoundedDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16.0;

protected:
    explicit RoundedDialog(QWidget* parent = nullptr);
    void paintEvent(QPaintEvent* event) override;
};
