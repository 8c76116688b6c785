#pragma once

#include "models/task.h"
#include "views/components/page_host.h"
#include "views/edit/task_form.h"
#include "views/view_context.h"

#include <QColor>
#include <QCoroTask>

#include <functional>
#include <optional>

class CommandArea;
class CronInputField;
class EnvVarsSection;
class FormField;
class IconButton;
class QFrame;
class TaskHistoryList;
class PageHeader;
class PasswordField;
class PredecessorsSection;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class SegmentedControl;

// The full-window page on which a task is created, copied, made from a recipe or edited. It holds
// the whole record in one form: basic information (name, run target, SSH profile, command, working
// directory, tags), the schedule (a cron expression or one date and time), notifications, secure
// environment variables, predecessor tasks and retries.
//
// "作成する" / "更新する" checks the form (task_form::check) and hands the record to the save
// function it was given. The page stays open, with the form locked, until that succeeded, and
// ends with the saved record as its result (a QVariant holding a Task). A failure (the storage, or
// the edit lock of a task that has just run successfully) is told while everything stays as typed.
// Ctrl+Enter and Ctrl+S press the save button. "キャンセル", the back button and Escape end the page
// without a result; nothing is stored.
//
// The fields are built once. The sections stand in two columns when the page is at least
// kTwoColumnWidth wide and one under the other otherwise; switching never rebuilds a field, and a
// field that is hidden (the working directory of an SSH task, the Slack address while another
// method is chosen) keeps its value and is saved with the task.
//
// In edit mode the header's history button shows the task's revision history (TaskHistoryList)
// beside or below the form; a rollback there acts on the stored task at once and closes the page
// without a result, so nothing of the form is saved over it.
class TaskEditScreen : public Page
{
    Q_OBJECT

public:
    using SaveTask = std::function<QCoro::Task<>(Task task)>;

    static constexpr int kTwoColumnWidth = 700;
    static constexpr int kMaxFormWidth = 1200;
    // The warning sign of the notice that the AI provider's key is missing (amber).
    static constexpr QRgb kKeyMissingColor = 0xFFF59E0B;
    // Edit mode: with the revision history shown the page may be wider, and the history stands
    // beside the form (a third of the width) from this width on, below it otherwise.
    static constexpr int kMaxFormWidthWithHistory = 1600;
    static constexpr int kHistoryBesideWidth = 850;
    static constexpr int kHistoryMinHeight = 360;
    static constexpr int kHistoryMaxHeight = 640;

    // `task`: the task to edit or copy, or the one prepared from a recipe; none when creating.
    TaskEditScreen(const ViewContext& context,
                   TaskEditMode mode,
                   std::optional<Task> task,
                   SaveTask saveTask,
                   QWidget* parent = nullptr);

    // Pushes the page and resumes with the stored task, or nothing when the user left it.
    static QCoro::Task<std::optional<Task>>
    open(const ViewContext& context, TaskEditMode mode, std::optional<Task> task, SaveTask save);

    TaskEditMode mode() const { return mode_; }
    // The form as it stands.
    const TaskForm& form() const { return form_; }
    // A save is running (the form is locked).
    bool isSaving() const { return saving_; }
    bool isTwoColumns() const { return twoColumns_; }
    // Edit mode: the revision history column (header button "履歴を表示" / "履歴を非表示").
    bool isHistoryShown() const { return historyShown_; }
    bool isHistoryBesideForm() const { return historyBeside_; }
    void setHistoryShown(bool shown);
    // None outside edit mode.
    IconButton* historyButton() const { return historyToggle_; }
    TaskHistoryList* historyList() const { return history_; }
    QWidget* historyColumn() const { return historyColumn_; }

    // "作成する" / "更新する".
    QCoro::Task<> save();

    // The sparkle button in the command field: has the AI provider of the settings write the
    // command from a request, or says that its API key is missing. The command the user chose to
    // insert replaces the field's text as one undoable edit.
    void showAiCommandGenerator();

    // The parts, for tests that type and click through them.
    PageHeader* header() const { return header_; }
    QLineEdit* nameEdit() const { return name_; }
    SegmentedControl* targetControl() const { return target_; }
    QComboBox* profileBox() const { return profile_; }
    QPushButton* manageProfilesButton() const { return manageProfiles_; }
    QPlainTextEdit* commandEdit() const;
    IconButton* aiCommandButton() const;
    QLineEdit* workingDirEdit() const { return workingDir_; }
    QLineEdit* tagsEdit() const { return tags_; }
    QRadioButton* cronRadio() const { return cronRadio_; }
    QRadioButton* onceRadio() const { return onceRadio_; }
    CronInputField* cronField() const { return cron_; }
    QLabel* runAtLabel() const { return runAtLabel_; }
    QPushButton* runAtButton() const { return runAtButton_; }
    QComboBox* notifyBox() const { return notify_; }
    PasswordField* slackEdit() const { return slack_; }
    PasswordField* discordEdit() const { return discord_; }
    PasswordField* lineTokenEdit() const { return line_; }
    PasswordField* webhookEdit() const { return webhook_; }
    QLineEdit* customTitleEdit() const { return customTitle_; }
    QPlainTextEdit* customBodyEdit() const { return customBody_; }
    EnvVarsSection* envVarsSection() const { return envVars_; }
    PredecessorsSection* predecessorsSection() const { return predecessors_; }
    QLineEdit* retryCountEdit() const { return retryCount_; }
    QLineEdit* retryIntervalEdit() const { return retryInterval_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    FormField* nameField() const { return nameField_; }
    FormField* profileField() const { return profileField_; }
    FormField* commandField() const { return commandField_; }
    FormField* workingDirField() const { return workingDirField_; }
    FormField* runAtField() const { return runAtField_; }
    FormField* slackField() const { return slackField_; }
    FormField* discordField() const { return discordField_; }
    FormField* lineField() const { return lineField_; }
    FormField* webhookField() const { return webhookField_; }
    FormField* customTitleField() const { return customTitleField_; }
    FormField* customBodyField() const { return customBodyField_; }
    FormField* retryCountField() const { return retryCountField_; }
    FormField* retryIntervalField() const { return retryIntervalField_; }

    // The run time line: "実行日時: 2026-12-15 09:30" or "実行日時: 未設定".
    static QString runAtText(const std::optional<DateTime>& runAt);
    // The notification methods in the drop-down's order, with their texts.
    static const QList<std::pair<NotifyMethod, QString>>& notifyMethodItems();

    // Picks the run time through the date-time picker ("設定する").
    QCoro::Task<> pickRunAt();
    // Opens the SSH profile dialog ("管理") and re-reads the profiles afterwards.
    QCoro::Task<> manageProfiles();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildBasicSection();
    QWidget* buildScheduleSection();
    QWidget* buildNotificationSection();
    QWidget* buildVariablesSection();
    QWidget* buildPredecessorsSection();
    QWidget* buildRetrySection();
    QWidget* section(const QString& title, const QString& iconName, QWidget* body);
    void applyTheme();
    void fillProfiles();
    void showTargetFields();
    void showScheduleFields();
    void showNotifyFields();
    void showRunAt();
    void showProblems(const TaskFormProblems& problems);
    void setSaving(bool saving);
    void placeColumns(int availableWidth);
    int availableWidth() const;
    void buildHistoryColumn();
    void fitCommandHeight();
    QCoro::Task<> generateCommand();
    bool profileExists(const QString& id) const;

    ViewContext context_;
    TaskEditMode mode_;
    std::optional<Task> original_;
    SaveTask saveTask_;
    TaskForm form_;
    // The id a new task gets: one per page, so a save tried again after a failure is the same task.
    QString newId_;
    bool saving_ = false;
    bool twoColumns_ = true;
    bool historyShown_ = false;
    bool historyBeside_ = false;
    bool historyRequested_ = false;

    PageHeader* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QBoxLayout* outer_ = nullptr;
    QWidget* formArea_ = nullptr;
    QBoxLayout* columns_ = nullptr;
    QFrame* historyDivider_ = nullptr;
    QWidget* historyColumn_ = nullptr;
    QLabel* historyHeading_ = nullptr;
    TaskHistoryList* history_ = nullptr;
    IconButton* historyToggle_ = nullptr;
    QList<QWidget*> sections_;
    QList<QLabel*> sectionTitles_;
    QList<QLabel*> sectionIcons_;
    QLineEdit* name_ = nullptr;
    SegmentedControl* target_ = nullptr;
    QComboBox* profile_ = nullptr;
    QPushButton* manageProfiles_ = nullptr;
    CommandArea* command_ = nullptr;
    QLineEdit* workingDir_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QRadioButton* cronRadio_ = nullptr;
    QRadioButton* onceRadio_ = nullptr;
    CronInputField* cron_ = nullptr;
    QWidget* onceArea_ = nullptr;
    QLabel* runAtIcon_ = nullptr;
    QLabel* runAtLabel_ = nullptr;
    QLabel* runAtHint_ = nullptr;
    QPushButton* runAtButton_ = nullptr;
    QComboBox* notify_ = nullptr;
    PasswordField* slack_ = nullptr;
    PasswordField* discord_ = nullptr;
    PasswordField* line_ = nullptr;
    PasswordField* webhook_ = nullptr;
    QLineEdit* customTitle_ = nullptr;
    QPlainTextEdit* customBody_ = nullptr;
    EnvVarsSection* envVars_ = nullptr;
    PredecessorsSection* predecessors_ = nullptr;
    QLineEdit* retryCount_ = nullptr;
    QLineEdit* retryInterval_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* bottomBar_ = nullptr;

    FormField* nameField_ = nullptr;
    FormField* targetField_ = nullptr;
    FormField* profileField_ = nullptr;
    FormField* commandField_ = nullptr;
    FormField* workingDirField_ = nullptr;
    FormField* tagsField_ = nullptr;
    FormField* runAtField_ = nullptr;
    FormField* notifyField_ = nullptr;
    FormField* slackField_ = nullptr;
    FormField* discordField_ = nullptr;
    FormField* lineField_ = nullptr;
    FormField* webhookField_ = nullptr;
    FormField* customTitleField_ = nullptr;
    FormField* customBodyField_ = nullptr;
    FormField* retryCountField_ = nullptr;
    FormField* retryIntervalField_ = nullptr;
};
