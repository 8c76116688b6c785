/*
 * Paints a rounded panel in place of the window frame and supplies the title, divider and button
 * row that derived dialogs stack into a column. Each helper appends to the column it is given, so
 * the order of calls is the order on screen. The widgets are children of the dialog and are
 * deleted with it.
 */
#include "views/components/rounded_dialog.h"

#include "views/components/plain_label.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

RoundedDialog::RoundedDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Leaves the corners outside the rounded panel see-through; without it they would show as a
    // filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
}

void RoundedDialog::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it is crisp and not
    // cut off at the edge.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(panel, colors.surfaceContainerLow);
    painter.setPen(QPen(colors.outlineVariant, 1.0));
    painter.drawPath(panel);
}

QLabel* RoundedDialog::addTitle(QVBoxLayout& column, const QString& title)
{
    QLabel* label = plainLabel(title, this);
    label->setFont(app_fonts::ui(18, QFont::Bold));
    column.addWidget(label);
    return label;
}

QWidget* RoundedDialog::addDivider(QVBoxLayout& column)
{
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    // A plain QWidget needs this attribute before a style sheet can paint its background.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setProperty("role", QStringLiteral("divider"));
    column.addWidget(line);
    return line;
}

RoundedDialog::Buttons RoundedDialog::addButtons(QVBoxLayout& column, const QString& action)
{
    Buttons buttons;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    buttons.cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    buttons.cancel->setProperty("variant", QStringLiteral("text"));
    buttons.cancel->setCursor(Qt::PointingHandCursor);
    // Buttons in a dialog are auto-default; switched off here so that Enter does not move to
    // cancelling when this one has focus.
    buttons.cancel->setAutoDefault(false);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(buttons.cancel);
    buttons.action = new QPushButton(action, this);
    buttons.action->setProperty("variant", QStringLiteral("filled"));
    buttons.action->setCursor(Qt::PointingHandCursor);
    buttons.action->setDefault(true);
    row->addWidget(buttons.action);
    column.addLayout(row);
    // Only cancel is connected here; the action button does nothing until the caller connects it.
    return buttons;
}
