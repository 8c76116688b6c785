/*
 * Builds the shared pieces of the settings tabs as plain Qt widgets: headings, cards, switch rows
 * and the scroll area around a tab. A caller fills a card through the layout handed back, then
 * gives the finished tab content to scrolling(), which moves it under its own canvas. No state is
 * kept here; what is made belongs to its Qt parent.
 */
#include "views/settings/settings_parts.h"

#include "views/components/plain_label.h"
#include "views/components/toggle_switch.h"
#include "views/theme/app_fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace settings_parts {
namespace {

constexpr int kMaxFormWidth = 760;

} // namespace

QLabel* heading(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(app_fonts::ui(18, QFont::Bold));
    return label;
}

// `column` is written without a check, so it must point to a pointer. The layout belongs to the
// frame and goes away with it.
QFrame* card(QWidget* parent, QVBoxLayout** column)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    *column = layout;
    return frame;
}

QLabel* groupLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(app_fonts::ui(13, QFont::DemiBold));
    return label;
}

SwitchRow switchRow(const QString& title, const QString& note, QWidget* parent)
{
    SwitchRow made;
    made.row = new QWidget(parent);
    auto* line = new QHBoxLayout(made.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = plainLabel(title, made.row);
    titleLabel->setFont(app_fonts::ui(14, QFont::DemiBold));
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    QLabel* noteLabel = plainLabel(note, made.row);
    noteLabel->setProperty("role", QStringLiteral("muted"));
    noteLabel->setFont(app_fonts::ui(12));
    noteLabel->setWordWrap(true);
    texts->addWidget(noteLabel);
    // The texts take all spare width, which pushes the switch to the right edge.
    line->addLayout(texts, 1);
    made.toggle = new ToggleSwitch(made.row);
    // The two labels are separate widgets, so a screen reader learns title and note from the
    // switch itself.
    made.toggle->setAccessibleName(title);
    made.toggle->setAccessibleDescription(note);
    line->addWidget(made.toggle, 0, Qt::AlignVCenter);
    return made;
}

QScrollArea* scrolling(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* canvas = new QWidget(scroll);
    auto* centring = new QHBoxLayout(canvas);
    // Room on the right for the scroll bar, so it never covers a card's edge.
    centring->setContentsMargins(0, 4, 12, 24);
    centring->setSpacing(0);
    content->setParent(canvas);
    content->setMaximumWidth(kMaxFormWidth);
    // Left-aligned under the heading: what is left beyond the widest the form may be stays empty.
    centring->addWidget(content, 100);
    // The weights 100 to 1 let the form grow first, up to its maximum. In a view 1200 wide, 1188
    // remain after the margin: the form gets 760, the stretch 428.
    centring->addStretch(1);
    scroll->setWidget(canvas);
    scroll->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which turns background filling on for the widget it is
    // given.
    canvas->setAutoFillBackground(false);
    return scroll;
}

} // namespace settings_parts
