#pragma once

#include <QString>
#include <QWidget>

class IconButton;
class QLineEdit;

// A secret's text field (a password, a passphrase, an API key): dots by default, with an eye button
// at its end that shows and hides the text. The button's label says what a press does: "表示"
// while hidden, "非表示" while shown.
class PasswordField : public QWidget
{
    Q_OBJECT

public:
    explicit PasswordField(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }
    IconButton* revealButton() const { return reveal_; }

    bool isRevealed() const { return revealed_; }
    void setRevealed(bool revealed);

signals:
    void textChanged(const QString& text);
    void revealedChanged(bool revealed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeButton();

    QLineEdit* edit_ = nullptr;
    IconButton* reveal_ = nullptr;
    bool revealed_ = false;
};
