#include "views/recipes/recipe_detail_dialog.h"

#include "data/recipe_categories.h"
#include "utils/cron_readable_text.h"
#include "views/components/dialog_session.h"
#include "views/components/round_icon_button.h"
#include "views/recipes/recipe_tags.h"
#include "views/recipes/recipe_visuals.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kSideMargin = 24;

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

QCoro::Task<bool> RecipeDetailDialog::show(QWidget* parent, const TaskRecipe& recipe, bool canUse)
{
    co_return co_await showDialog(new RecipeDetailDialog(recipe, canUse, parent));
}

RecipeDetailDialog::RecipeDetailDialog(const TaskRecipe& recipe, bool canUse, QWidget* parent)
    : QDialog(parent)
    , recipe_(recipe)
{
    setObjectName(QStringLiteral("RecipeDetailDialog"));
    // The dialog draws its own header with the close button, like the main window draws its
    // own title bar.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(recipe.title());
    setAccessibleName(recipe.title());
    setMaximumSize(kMaxWidth, kMaxHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: icon, title, close.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(kSideMargin, 20, 12, 12);
    header->setSpacing(12);
    header->addWidget(new RecipeIconTile(recipe.icon(), 44, this), 0, Qt::AlignTop);
    title_ = plainLabel(recipe.title(), this);
    title_->setFont(app_fonts::ui(17, QFont::Bold));
    title_->setMinimumHeight(44);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(title_, 1);
    close_ = new RoundIconButton(QStringLiteral("close"), QStringLiteral("閉じる"), this);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);

    // The sections, scrolling when taller than the dialog.
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selectable texts inside take the focus; the area scrolls to them.
    scroll_->setFocusPolicy(Qt::NoFocus);
    body_ = new QWidget(scroll_);
    body_->setObjectName(QStringLiteral("RecipeDetailBody"));
    auto* sections = new QVBoxLayout(body_);
    sections->setContentsMargins(kSideMargin, 4, kSideMargin, 8);
    sections->setSpacing(6);
    const auto addSection = [this, sections](const QString& heading) {
        if (!sections_.isEmpty())
            sections->addSpacing(12);
        auto* label = plainLabel(heading, body_);
        label->setFont(app_fonts::ui(12, QFont::Bold));
        sections->addWidget(label);
        sections_.append(label);
    };

    addSection(QStringLiteral("カテゴリ"));
    category_ = plainLabel(recipeCategoryLabel(recipe.category()), body_);
    category_->setFont(app_fonts::withEmoji(app_fonts::ui(14)));
    sections->addWidget(category_);

    addSection(QStringLiteral("説明"));
    description_ = plainLabel(recipe.description(), body_);
    description_->setFont(app_fonts::ui(14));
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    description_->setAccessibleName(QStringLiteral("説明"));
    sections->addWidget(description_);

    addSection(QStringLiteral("推奨スケジュール"));
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->setSpacing(6);
    auto* clock = new QLabel(body_);
    clock->setObjectName(QStringLiteral("ScheduleIcon"));
    clock->setFixedSize(16, 16);
    scheduleRow->addWidget(clock);
    schedule_ = plainLabel(CronReadableText::toReadableCron(recipe.cronExpression()), body_);
    schedule_->setFont(app_fonts::ui(14));
    scheduleRow->addWidget(schedule_, 1);
    sections->addLayout(scheduleRow);

    addSection(QStringLiteral("コマンド"));
    command_ = new QTextEdit(body_);
    command_->setObjectName(QStringLiteral("RecipeCommand"));
    command_->setReadOnly(true);
    command_->setAcceptRichText(false);
    command_->setPlainText(recipe.command());
    command_->setFont(app_fonts::mono(13));
    command_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    command_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    command_->setTabChangesFocus(true);
    command_->setAccessibleName(QStringLiteral("コマンド"));
    command_->document()->setDocumentMargin(10);
    command_->installEventFilter(this);
    sections->addWidget(command_);

    if (!recipe.tags().isEmpty()) {
        addSection(QStringLiteral("タグ"));
        tags_ = new RecipeTags(recipe.tags(), true, body_);
        sections->addWidget(tags_);
    }
    sections->addStretch(1);
    scroll_->setWidget(body_);
    // The dialog's own ground shows through, the same from header to footer.
    scroll_->viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    if (canUse) {
        auto* footer = new QVBoxLayout;
        footer->setContentsMargins(kSideMargin, 12, kSideMargin, 20);
        use_ = new QPushButton(QStringLiteral("このレシピを使う"), this);
        use_->setProperty("variant", QStringLiteral("filled"));
        use_->setDefault(true);
        use_->setCursor(Qt::PointingHandCursor);
        connect(use_, &QPushButton::clicked, this, &QDialog::accept);
        footer->addWidget(use_);
        column->addLayout(footer);
    } else {
        column->addSpacing(16);
    }

    connect(&AppTheme::instance(), &AppTheme::changed, this, &RecipeDetailDialog::applyTheme);
    applyTheme();
    fitToContent();
}

QStringList RecipeDetailDialog::sectionTitles() const
{
    QStringList titles;
    for (const QLabel* label : sections_)
        titles.append(label->text());
    return titles;
}

void RecipeDetailDialog::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    for (QLabel* label : sections_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colors.onSurfaceVariant);
        label->setPalette(palette);
    }
    if (auto* clock = findChild<QLabel*>(QStringLiteral("ScheduleIcon")))
        clock->setPixmap(icons::pixmap(u"schedule", 16, colors.onSurfaceVariant, devicePixelRatio()));
    if (use_)
        use_->setIcon(icons::icon(u"add_task", 18, colors.onPrimary));
    // The code box keeps its colours in either theme's own pair.
    command_->setStyleSheet(QStringLiteral("QTextEdit#RecipeCommand { background: %1; color: %2; border: none; "
                                           "border-radius: 8px; padding: 0; }")
                                .arg(recipe_visuals::codeBackground().name(), recipe_visuals::codeText().name()));
    update();
}

void RecipeDetailDialog::fitCommandHeight(int width)
{
    // The box is as tall as its wrapped text: it never scrolls on its own, the dialog's middle
    // does. Measured on a copy, since the box lays its text out only once it is shown.
    const int textWidth = width - 2 * command_->frameWidth();
    if (textWidth <= 0)
        return;
    QTextDocument probe;
    probe.setDefaultFont(command_->font());
    probe.setDefaultTextOption(command_->document()->defaultTextOption());
    probe.setDocumentMargin(command_->document()->documentMargin());
    probe.setPlainText(command_->toPlainText());
    probe.setTextWidth(textWidth);
    const int height = static_cast<int>(std::ceil(probe.size().height()));
    command_->setFixedHeight(height + 2 * command_->frameWidth());
}

void RecipeDetailDialog::fitToContent()
{
    // Full width, and as tall as the content up to the limit; beyond it the middle scrolls. The
    // dialog is not shown yet, so the sizes come from the layouts rather than from resize events.
    resize(kMaxWidth, kMaxHeight);
    layout()->activate();
    const int chrome = height() - scroll_->height();
    // Measured at the width left beside a vertical scroll bar: content that fits the full width
    // only just would otherwise get the bar, wrap a line more beside it, and then need it.
    const int narrow = scroll_->width() - scroll_->verticalScrollBar()->sizeHint().width();
    fitCommandHeight(scroll_->width() - 2 * kSideMargin);
    const int content = body_->layout()->totalHeightForWidth(narrow);
    resize(kMaxWidth, qMin(kMaxHeight, chrome + content));
}

bool RecipeDetailDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The command box's width decides its height; only the box knows when its width is final.
    if (watched == command_ && event->type() == QEvent::Resize)
        fitCommandHeight(command_->width());
    return QDialog::eventFilter(watched, event);
}

void RecipeDetailDialog::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.fillRect(rect(), colors.surfaceContainerLow);
    painter.setPen(colors.outlineVariant);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
