/*
 * Reserves a strip at the right of a text area and keeps a round button at the top of it. The
 * strip is a viewport margin and the button is a child of the area itself, not of its viewport, so
 * text never flows beneath it and scrolling does not move it.
 */
#include "views/edit/command_area.h"

#include "views/components/icon_button.h"
#include "views/theme/app_theme.h"

#include <QTextCursor>

namespace {

constexpr int kButtonDiameter = 30;
constexpr int kButtonInset = 4;

} // namespace

CommandArea::CommandArea(QWidget* parent)
    : QPlainTextEdit(parent)
{
    aiButton_ = new IconButton(QStringLiteral("auto_awesome"), QStringLiteral("AIでコマンドを自動生成"), this);
    aiButton_->setObjectName(QStringLiteral("AiCommandButton"));
    aiButton_->setMetrics(kButtonDiameter, 18);
    aiButton_->setCursor(Qt::PointingHandCursor);
    setViewportMargins(0, 0, kButtonDiameter + kButtonInset, 0);
    placeButton();
    // The sparkle is the generator's mark: in the primary colour, as in the dialog's title.
    const auto colourButton = [this] {
        aiButton_->setIconColor(AppTheme::instance().colors().primary);
    };
    connect(&AppTheme::instance(), &AppTheme::changed, aiButton_, colourButton);
    colourButton();
}

void CommandArea::replaceText(const QString& text)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // Inserting over a selection deletes it first. The edit block joins both into a single undo
    // step, and the caret ends up behind the new text.
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void CommandArea::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeButton();
}

void CommandArea::placeButton()
{
    // QRect::right() is the last pixel inside, hence the + 1. With contents 400 wide starting at
    // 0, x is 399 - 30 - 4 + 1 = 366, which leaves 4 pixels free at the right.
    const QRect inside = contentsRect();
    aiButton_->setGeometry(inside.right() - kButtonDiameter - kButtonInset + 1,
                           inside.top() + kButtonInset,
                           kButtonDiameter,
                           kButtonDiameter);
}
