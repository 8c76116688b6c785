/*
 * Fills the leading row of the WindowBar with a self-painted icon and a bold title. The icon reads
 * the current theme colour at each paint, so it stores none.
 */
#include "views/title_bar.h"

#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// The clock in the primary colour; painted so it follows a theme change without rebuilding.
class TitleIcon : public QWidget
{
public:
    explicit TitleIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(20, 20);
        // Mouse events pass through to the bar beneath, so the icon leaves no dead spot in it; the
        // title label does the same.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        icons::paint(painter, rect(), u"schedule", 18, AppTheme::instance().colors().primary);
    }
};

} // namespace

TitleBar::TitleBar(QWidget* parent)
    : WindowBar(parent)
{
    setObjectName(QStringLiteral("TitleBar"));
    // Without this attribute a QWidget subclass does not draw a style sheet background by itself.
    setAttribute(Qt::WA_StyledBackground);

    QHBoxLayout* row = leading();
    row->setContentsMargins(12, 0, 0, 0);
    row->addWidget(new TitleIcon(this));
    row->addSpacing(8);
    auto* title = new QLabel(QStringLiteral("Tikkaro"), this);
    title->setFont(app_fonts::ui(14, QFont::Bold));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title);
    row->addStretch(1);
}
