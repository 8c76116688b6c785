#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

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

    // The parts every such dialog has, added to its column:
    // the title in large bold type,
    QLabel* addTitle(QVBoxLayout& column, const QString& title);
    // a thin rule across the panel,
    QWidget* addDivider(QVBoxLayout& column);
    // and, right-aligned at the bottom, "キャンセル" (rejects) and the action, the default button.
    struct Buttons
    {
        QPushButton* cancel = nullptr;
        QPushButton* action = nullptr;
    };
    Buttons addButtons(QVBoxLayout& column, const QString& action);
};
