#pragma once

#include <QColor>
#include <QCoroTask>
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The question before an action that cannot be taken back ("削除", "クリア", a rollback): a title,
// a plain text and two buttons, "キャンセル" (no) and the action (yes). Every other way out
// (Escape, the window's close button, the parent going away) answers no.
//
// A destructive action's button is red, and then Enter answers "キャンセル": the safe choice is
// the one a stray key press takes. Otherwise the action's button is the default.
class ConfirmDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr QRgb kDestructiveColor = 0xFFDC2626;

    // Opens the dialog window-modal over `parent` and resumes with the answer once it closes.
    static QCoro::Task<bool>
    ask(QWidget* parent, QString title, QString text, QString confirmLabel, bool destructive = true);

    // An icon drawn before the title (a notice's warning sign); no icon when `name` is empty.
    struct TitleIcon
    {
        QString name;
        QColor color;
    };

    // A notice with one button (`buttonLabel`, "OK" or "閉じる") that closes it: a title and a plain
    // text the user only acknowledges. Resumes once it is closed, whichever way.
    static QCoro::Task<> tell(QWidget* parent, QString title, QString text, QString buttonLabel, TitleIcon icon = {});
    ConfirmDialog(
        QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel, bool destructive);

    QLabel* titleLabel() const { return title_; }
    // Hidden without a title icon.
    QLabel* titleIconLabel() const { return titleIcon_; }
    void setTitleIcon(const TitleIcon& icon);
    QLabel* textLabel() const { return text_; }
    // Hidden in a notice.
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    bool isDestructive() const { return destructive_; }

private:
    // Opens `created` window-modal and resumes with whether it was accepted (no when it went away).
    static QCoro::Task<bool> answer(ConfirmDialog* created);
    void applyTheme();

    bool destructive_;
    TitleIcon icon_;
    QLabel* titleIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};
