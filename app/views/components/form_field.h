#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// One input of a form with its label above and its error below. The error line is there only
// while there is an error, in the error colour, and it is also the input's accessible
// description, so a screen reader says what is wrong when the input takes the focus.
class FormField : public QWidget
{
    Q_OBJECT

public:
    // Takes `input` (any widget) into the field. The label names it for assistive technology.
    FormField(QString label, QWidget* input, QWidget* parent = nullptr);

    // An empty text clears the error.
    void setError(const QString& error);
    QString error() const { return error_; }
    bool hasError() const { return !error_.isEmpty(); }

    QWidget* input() const { return input_; }
    QLabel* label() const { return label_; }
    QLabel* errorLabel() const { return errorLabel_; }

private:
    void applyTheme();
    // The widget that actually takes the keys (a composite input's focus proxy).
    QWidget* focusTarget() const;

    QString error_;
    QWidget* input_;
    QLabel* label_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};
