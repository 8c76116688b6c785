#pragma once

#include "views/components/rounded_dialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class IconButton;
class MessageBar;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class Spinner;

// Has an AI provider write a task's command from a request in plain language. The user types the
// request and presses "生成する"; the answer is shown in the dialog, read-only, and only "挿入する"
// hands it back to the edit screen, so nothing replaces the command field unseen. Changing the
// request afterwards drops the answer: it no longer answers what is typed.
//
// A failed generation shows its reason in a red box (with a button that copies it) and leaves the
// request as it was, ready to be sent again. While a generation runs, the request and "生成する"
// are locked; "キャンセル" (and Escape) abort the request and close the dialog, so the dialog can
// always be left even when a provider never answers.
class AiCommandDialog : public RoundedDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 560;

    // What writes the command: `generate` asks the provider (and throws with the reason when it
    // cannot), `abort` ends a request still under way.
    struct Generator
    {
        std::function<QCoro::Task<QString>(QString request)> generate;
        std::function<void()> abort;
    };

    // Opens the dialog window-modal over `parent` and resumes once it is closed: the command the
    // user chose to insert, or nothing when the dialog was cancelled or went away with its parent.
    static QCoro::Task<std::optional<QString>>
    ask(QWidget* parent, MessageBar& messages, QString providerName, Generator generator);

    AiCommandDialog(MessageBar& messages, QString providerName, Generator generator, QWidget* parent = nullptr);
    // A generation still running is aborted: its answer has nowhere to go.
    ~AiCommandDialog() override;

    bool isLoading() const { return loading_; }
    QString errorText() const { return error_; }
    // The command the last generation gave, while it still answers the request typed.
    const std::optional<QString>& answer() const { return answer_; }

    // The parts, for the tests.
    QLabel* titleLabel() const { return title_; }
    QLabel* introLabel() const { return intro_; }
    QPlainTextEdit* requestEdit() const { return request_; }
    QFrame* errorBox() const { return errorBox_; }
    QLabel* errorLabel() const { return errorLabel_; }
    IconButton* copyErrorButton() const { return copyError_; }
    QWidget* loadingRow() const { return loadingRow_; }
    QFrame* answerBox() const { return answerBox_; }
    QPlainTextEdit* answerView() const { return answerView_; }
    QLabel* noteLabel() const { return note_; }
    QPushButton* cancelButton() const { return cancel_; }
    // "生成する", or "挿入する" once there is an answer.
    QPushButton* actionButton() const { return action_; }

public slots:
    // "生成する" with the request as typed; nothing while loading or with an empty request.
    void generate();
    // "挿入する": closes the dialog with the answer.
    void insert();
    void reject() override;

private:
    QCoro::Task<> runGeneration(QString request);
    void showError(const QString& text);
    void copyError();
    void refresh();
    void applyTheme();

    MessageBar& messages_;
    Generator generator_;
    bool loading_ = false;
    // Counts the generations started; a late answer of an earlier one (cancelled) is dropped.
    int generation_ = 0;
    QString error_;
    std::optional<QString> answer_;

    QLabel* titleIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* intro_ = nullptr;
    QPlainTextEdit* request_ = nullptr;
    QFrame* errorBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    IconButton* copyError_ = nullptr;
    QWidget* loadingRow_ = nullptr;
    Spinner* spinner_ = nullptr;
    QFrame* answerBox_ = nullptr;
    QLabel* answerTitle_ = nullptr;
    QPlainTextEdit* answerView_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* action_ = nullptr;
};
