/*
 * Builds the bar of a pushed page by filling the row that the base bar offers through leading():
 * back button, optional icon, title, then a stretch. A click on the back button only becomes
 * backRequested(); closing the page is left to whoever listens. Controls added later land behind
 * the stretch.
 */
#include "views/components/page_header.h"

#include "views/components/round_icon_button.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

class HeaderIcon : public QWidget
{
public:
    HeaderIcon(QString name, QWidget* parent)
        : QWidget(parent)
        , name_(std::move(name))
    {
        setFixedSize(24, 24);
        // Mouse events fall through to the bar, so the icon leaves no dead spot in the drag area.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        icons::paint(painter, rect(), name_, 20, AppTheme::instance().colors().primary);
    }

private:
    QString name_;
};

} // namespace

PageHeader::PageHeader(const QString& title, const QString& iconName, QWidget* parent)
    : WindowBar(parent)
    , iconName_(iconName)
{
    setObjectName(QStringLiteral("PageHeader"));

    QHBoxLayout* row = leading();
    row->setContentsMargins(4, 0, 0, 0);
    back_ = new RoundIconButton(QStringLiteral("arrow_back"), QStringLiteral("戻る"), this);
    connect(back_, &QAbstractButton::clicked, this, &PageHeader::backRequested);
    row->addWidget(back_);
    row->addSpacing(4);
    if (!iconName_.isEmpty()) {
        row->addWidget(new HeaderIcon(iconName_, this));
        row->addSpacing(8);
    }
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(app_fonts::ui(15, QFont::Bold));
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title_);
    // Takes up all the spare width, which pushes whatever addTrailing() appends to the right.
    row->addStretch(1);
}

void PageHeader::addTrailing(QWidget* widget)
{
    // Appended in call order: the first control added stands leftmost.
    leading()->addWidget(widget);
    leading()->addSpacing(8);
}

QString PageHeader::title() const
{
    return title_->text();
}

void PageHeader::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.fillRect(rect(), colors.surface);
    // A one-pixel rule on the bottom row, drawn after the fill that would otherwise cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), colors.outlineVariant);
}
