#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// What the recipe card and the recipe detail dialog draw alike.
namespace recipe_visuals {

// The command's code box: green on dark grey in the dark theme, dark green on light grey in the
// light theme.
inline constexpr QRgb kCodeBackgroundDark = 0xFF1E1E24;
inline constexpr QRgb kCodeTextDark = 0xFF34D399;
inline constexpr QRgb kCodeBackgroundLight = 0xFFF3F4F6;
inline constexpr QRgb kCodeTextLight = 0xFF047857;

QColor codeBackground();
QColor codeText();

// "推奨: " and the readable schedule (nothing after the colon for a one-shot recipe).
QString recommendation(const QString& cronExpression);

} // namespace recipe_visuals

// A recipe's icon in the primary colour on a lightly tinted rounded square.
class RecipeIconTile : public QWidget
{
    Q_OBJECT

public:
    RecipeIconTile(QString iconName, int side, QWidget* parent = nullptr);
    QString iconName() const { return iconName_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString iconName_;
};
