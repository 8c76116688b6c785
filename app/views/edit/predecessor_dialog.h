#pragma once

#include "models/task_dependency.h"
#include "views/components/rounded_dialog.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// The tasks a predecessor can be chosen from, with the search line's filter applied. A small
// model over plain records: a list of thousands of tasks costs one vector, not one widget each.
class PredecessorCandidateModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Candidate
    {
        QString id;
        QString name;
    };
    static constexpr int IdRole = Qt::UserRole + 1;

    explicit PredecessorCandidateModel(QList<Candidate> candidates, QObject* parent = nullptr);

    // Keeps the candidates whose name contains `text` (case-insensitive); an empty text keeps all.
    void setFilter(const QString& text);
    // The row of the candidate with this id among those shown, or -1.
    int rowOf(const QString& id) const;
    QString idAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<Candidate> candidates_;
    QList<int> shown_; // positions in candidates_, in their order
};

// Chooses one predecessor of the task: the task whose run starts it and the outcome that does.
// "対象タスク" is a search line above a list of the candidates (there may be thousands); the
// first one is chosen at the start, and when the filter hides the chosen one the first shown
// takes its place. "追加" is disabled while none is chosen. The arrow and page keys in the search
// line move the choice in the list, so typing and choosing need no mouse. "起動条件" is one of the three rules,
// "成功時" first.
//
// Without candidates it only says so, with "閉じる".
class PredecessorDialog : public RoundedDialog
{
    Q_OBJECT

public:
    using Candidate = PredecessorCandidateModel::Candidate;
    static constexpr int kWidth = 460;

    // Opens the dialog window-modal over `parent` and resumes once it is closed: the new
    // dependency, or nothing when it was cancelled or went away with its parent.
    static QCoro::Task<std::optional<TaskDependency>> ask(QWidget* parent, QList<Candidate> candidates);

    explicit PredecessorDialog(QList<Candidate> candidates, QWidget* parent = nullptr);

    // The text of a rule in the dialog's choice ("成功時 (Success)").
    static QString ruleChoiceText(DependencyRule rule);

    // The dependency "追加" gave, once the dialog was accepted.
    const std::optional<TaskDependency>& result() const { return result_; }
    // The id of the chosen task; none when nothing is chosen.
    std::optional<QString> selectedTaskId() const;

    // The parts, for the tests. Without candidates only the title, the message and the close
    // button exist; the others are null.
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* closeButton() const { return close_; }
    QLineEdit* searchEdit() const { return search_; }
    QListView* taskList() const { return list_; }
    PredecessorCandidateModel* candidateModel() const { return model_; }
    QComboBox* ruleBox() const { return rule_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* addButton() const { return add_; }

public slots:
    // "追加": closes with the chosen task and rule.
    void confirm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildEmpty();
    void buildChoice(QList<Candidate> candidates);
    void applyFilter(const QString& text);
    void selectRow(int row);
    void applyTheme();

    std::optional<TaskDependency> result_;

    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* close_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    PredecessorCandidateModel* model_ = nullptr;
    QComboBox* rule_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* add_ = nullptr;
};
