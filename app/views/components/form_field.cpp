#include "views/components/form_field.h"

#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

FormField::FormField(QString label, QWidget* input, QWidget* parent)
    : QWidget(parent)
    , input_(input)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(app_fonts::ui(13, QFont::DemiBold));
    label_->setBuddy(input);
    column->addWidget(label_);
    input->setParent(this);
    column->addWidget(input);
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("FormFieldError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setFont(app_fonts::ui(12));
    errorLabel_->hide();
    column->addWidget(errorLabel_);
    // Room a grid gives beyond the field's needs goes below it, so fields side by side keep their
    // labels on one line whether or not the neighbour shows an error.
    column->addStretch(1);

    // The label is the input's name. A label's buddy names only the widget it points at, so a
    // composite input (a password field) has its inner field named here as well.
    if (QWidget* target = focusTarget(); target->accessibleName().isEmpty())
        target->setAccessibleName(label);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &FormField::applyTheme);
    applyTheme();
}

QWidget* FormField::focusTarget() const
{
    QWidget* target = input_;
    while (target->focusProxy())
        target = target->focusProxy();
    return target;
}

void FormField::setError(const QString& error)
{
    if (error_ == error)
        return;
    error_ = error;
    errorLabel_->setText(error);
    errorLabel_->setVisible(!error.isEmpty());
    QWidget* target = focusTarget();
    target->setAccessibleDescription(error);
    // The input's border turns to the error colour (the style sheet's [error="true"]).
    target->setProperty("error", !error.isEmpty());
    target->style()->unpolish(target);
    target->style()->polish(target);
    target->update();
}

void FormField::applyTheme()
{
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::instance().colors().error.name()));
}
