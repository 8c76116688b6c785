// The SSH profile dialog over the real application state and a real OpenSSH server on 127.0.0.1:
// what it shows, the checks of the form, saving (stored credentials never shown again), the
// connection test through the state (success, wrong password, changed host key), deleting a
// profile that tasks use (the tasks file checked), the lock while a save runs, the keyboard, what
// screen readers are told, and PNG pictures in both themes for a person to look at.

#include "models/task.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_provider.h"
#include "services/storage/secret_cipher.h"
#include "views/components/confirm_dialog.h"
#include "views/components/form_field.h"
#include "views/components/message_bar.h"
#include "views/components/password_field.h"
#include "views/components/segmented_control.h"
#include "views/components/spinner.h"
#include "views/edit/ssh_profile_dialog.h"
#include "views/edit/ssh_profile_entry.h"
#include "views/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <functional>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/fresh_config_directory.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/scheduler_fixture.h"
#include "support/sshd_fixture.h"
#include "support/wait_for_task.h"

namespace {

QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

ConfirmDialog* openConfirmDialog()
{
    ConfirmDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<ConfirmDialog*>(widget); dialog && dialog->isVisible()) {
                found = dialog;
            }
        }
        return found != nullptr;
    });
    return found;
}

// The dialog over a loaded application state, opened over a window with the message bar.
struct DialogFixture
{
    explicit DialogFixture(const QList<Task>& tasks = {})
        : state(scheduler)
    {
        if (!tasks.isEmpty()) {
            scheduler.saveTasks(tasks);
        }
        state.load();
        window = new QWidget;
        window->resize(1150, 768);
        bar = new MessageBar(window);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            qFatal("the window did not show");
        }
        open();
    }

    ~DialogFixture()
    {
        while (ConfirmDialog* confirm = openConfirmDialogNow()) {
            confirm->reject();
        }
        if (!QTest::qWaitFor([this] { return !dialog || dialog->operationsInFlight() == 0; }, 30000)) {
            qFatal("the dialog's operations did not end");
        }
        delete window;
    }

    static ConfirmDialog* openConfirmDialogNow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* confirm = qobject_cast<ConfirmDialog*>(widget); confirm && confirm->isVisible()) {
                return confirm;
            }
        }
        return nullptr;
    }

    void open()
    {
        dialog = new SshProfileDialog(state.profiles, *bar, window);
        dialog->open();
        if (!QTest::qWaitForWindowExposed(dialog)) {
            qFatal("the dialog did not show");
        }
    }

    void fill(const QString& name, const QString& host, const QString& port, const QString& user)
    {
        replaceText(dialog->nameEdit(), name);
        replaceText(dialog->hostEdit(), host);
        replaceText(dialog->portEdit(), port);
        replaceText(dialog->userEdit(), user);
    }

    // As typed (textEdited is emitted); keyClicks takes Latin-1 only.
    static void replaceText(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        edit->insert(text);
    }

    void click(QAbstractButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }

    // Waits for the operation a button started to end.
    bool settle() const
    {
        return QTest::qWaitFor([this] { return dialog->operationsInFlight() == 0; }, 30000);
    }

    SshProfileEntry* entry(const QString& profileId) const
    {
        for (SshProfileEntry* e : dialog->entries()) {
            if (e->profileId() == profileId) {
                return e;
            }
        }
        return nullptr;
    }

    QByteArray profilesFile() const
    {
        QFile file(scheduler.dir.filePath(QStringLiteral("ssh_profiles.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SchedulerFixture scheduler;
    AppStateFixture state;
    QWidget* window = nullptr;
    MessageBar* bar = nullptr;
    QPointer<SshProfileDialog> dialog;
};

SshProfileProvider::SshProfileInput passwordInput(const QString& id, const QString& name, int port, const QString& user)
{
    SshProfileProvider::SshProfileInput input;
    input.id = id;
    input.name = name;
    input.host = QStringLiteral("127.0.0.1");
    input.port = port;
    input.username = user;
    input.password = QStringLiteral("stored-secret");
    return input;
}

Task remoteTask(const QString& id, const QString& profileId)
{
    Task::Fields fields = LoadedAppState::cronTask(id).fields();
    fields.runTarget = RunTarget::ssh;
    fields.sshProfileId = profileId;
    return Task(std::move(fields));
}

const QString kSuccess = QStringLiteral("接続テスト成功: リモートサーバーに接続できました！");
const QString kFailure = QStringLiteral("接続テスト失敗: 認証情報またはホスト名を確認してください。");

} // namespace

class TestSshProfileDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
        const QString unavailable = SshdFixture::unavailableReason();
        if (!unavailable.isEmpty()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(unavailable);
        }
        QVERIFY2(server_.start(), qPrintable(server_.error()));
        auto pair = SshdFixture::generateKeyPair(keyDir_.path(), QStringLiteral("dialog"), QStringLiteral("ed25519"));
        QVERIFY(pair);
        key_ = *pair;
        QVERIFY(server_.authorizeKey(key_.publicKey));
    }

    void opensOnANewProfile()
    {
        DialogFixture f;
        SshProfileDialog* d = f.dialog;
        QCOMPARE(d->size(), QSize(SshProfileDialog::kWidth, SshProfileDialog::kHeight));
        QVERIFY(d->emptyListLabel()->isVisible());
        QCOMPARE(d->emptyListLabel()->text(), QStringLiteral("登録されたホストはありません。"));
        QCOMPARE(d->headingLabel()->text(), QStringLiteral("新規ホスト登録"));
        QCOMPARE(d->portEdit()->text(), QStringLiteral("22"));
        QCOMPARE(d->authControl()->value(), QStringLiteral("password"));
        QVERIFY(d->passwordField()->isVisible());
        QVERIFY(!d->privateKeyField()->isVisible());
        QVERIFY(!d->deleteButton()->isVisible());
        QVERIFY(!d->passwordEdit()->isRevealed());

        d->authControl()->setValue(QStringLiteral("privateKey"));
        QVERIFY(!d->passwordField()->isVisible());
        QVERIFY(d->privateKeyField()->isVisible());
        QVERIFY(d->passphraseField()->isVisible());
        QVERIFY(
            d->privateKeyEdit()->placeholderText().startsWith(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n")));
    }

    void formErrorsStopSaveAndTest_data()
    {
        QTest::addColumn<QStringList>("form");   // name, host, port, user, auth, secret
        QTest::addColumn<QStringList>("errors"); // name, host, port, user, password, key
        const QString none;
        QTest::newRow("all empty") << QStringList{{}, {}, QStringLiteral("22"), {}, QStringLiteral("password"), {}}
                                   << QStringList{QStringLiteral("表示名を入力してください。"),
                                                  QStringLiteral("ホスト名を入力してください。"),
                                                  none,
                                                  QStringLiteral("ユーザー名を入力してください。"),
                                                  QStringLiteral("パスワードを入力してください。"),
                                                  none};
        const auto filled = [](const QString& port, const QString& auth, const QString& secret) {
            return QStringList{
                QStringLiteral(" web "), QStringLiteral("127.0.0.1"), port, QStringLiteral("me"), auth, secret};
        };
        const auto portError = [&](const QString& error) {
            return QStringList{none, none, error, none, none, none};
        };
        QTest::newRow("port with a letter")
            << filled(QStringLiteral("22a"), QStringLiteral("password"), QStringLiteral("pw"))
            << portError(QStringLiteral("数値"));
        QTest::newRow("port empty") << filled(QStringLiteral("  "), QStringLiteral("password"), QStringLiteral("pw"))
                                    << portError(QStringLiteral("必須"));
        QTest::newRow("port 0") << filled(QStringLiteral("0"), QStringLiteral("password"), QStringLiteral("pw"))
                                << portError(QStringLiteral("1〜65535"));
        QTest::newRow("port 65536") << filled(QStringLiteral("65536"), QStringLiteral("password"), QStringLiteral("pw"))
                                    << portError(QStringLiteral("1〜65535"));
        QTest::newRow("spaces for a name")
            << QStringList{QStringLiteral("   "),
                           QStringLiteral("h"),
                           QStringLiteral("22"),
                           QStringLiteral("me"),
                           QStringLiteral("password"),
                           QStringLiteral(" ")}
            << QStringList{QStringLiteral("表示名を入力してください。"), none, none, none, none, none};
        QTest::newRow("key of blanks")
            << filled(QStringLiteral("22"), QStringLiteral("privateKey"), QStringLiteral(" \n "))
            << QStringList{none, none, none, none, none, QStringLiteral("秘密鍵を入力してください。")};
    }

    void formErrorsStopSaveAndTest()
    {
        QFETCH(QStringList, form);
        QFETCH(QStringList, errors);
        DialogFixture f;
        SshProfileDialog* d = f.dialog;
        f.fill(form[0], form[1], form[2], form[3]);
        d->authControl()->setValue(form[4]);
        if (form[4] == QStringLiteral("password")) {
            QTest::keyClicks(d->passwordEdit()->lineEdit(), form[5]);
        } else {
            d->privateKeyEdit()->insertPlainText(form[5]);
        }
        const QList<FormField*> fields{
            d->nameField(), d->hostField(), d->portField(), d->userField(), d->passwordField(), d->privateKeyField()};
        for (QAbstractButton* button :
             {static_cast<QAbstractButton*>(d->saveButton()), static_cast<QAbstractButton*>(d->testButton())}) {
            f.click(button);
            QVERIFY(!d->isBusy());
            QVERIFY(f.settle());
            for (int i = 0; i < fields.size(); ++i) {
                QCOMPARE(fields[i]->error(), errors[i]);
            }
        }
        QVERIFY(!f.bar->isShowing());
        QVERIFY(f.state.profiles.sshProfiles().isEmpty());
        QVERIFY(f.profilesFile().isEmpty());
    }

    void savedProfileIsStoredAndItsSecretNeverShownAgain()
    {
        DialogFixture f;
        SshProfileDialog* d = f.dialog;
        const SecretCipher& cipher = f.scheduler.cipher;
        f.fill(
            QStringLiteral("  本番  "), QStringLiteral(" 127.0.0.1 "), QString::number(server_.port()), server_.user());
        QTest::keyClicks(d->passwordEdit()->lineEdit(), server_.password());
        f.click(d->saveButton());
        QVERIFY(f.settle());
        QCOMPARE(f.bar->currentText(), QStringLiteral("プロファイルを保存しました。"));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::info);

        QCOMPARE(f.state.profiles.sshProfiles().size(), 1);
        const SshProfile saved = f.state.profiles.sshProfiles()[0];
        QCOMPARE(saved.name(), QStringLiteral("本番"));
        QCOMPARE(saved.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(saved.port(), server_.port());
        QCOMPARE(cipher.decrypt(*saved.encryptedPassword()), server_.password());
        QVERIFY(!f.profilesFile().contains(server_.password().toUtf8()));
        QCOMPARE(d->editingId(), std::optional<QString>(saved.id()));
        QVERIFY(!QUuid::fromString(saved.id()).isNull());
        QCOMPARE(d->headingLabel()->text(), QStringLiteral("接続設定の編集"));
        QVERIFY(d->deleteButton()->isVisible());
        QCOMPARE(d->entries().size(), 1);
        QVERIFY(d->entries()[0]->isChecked());
        QCOMPARE(d->entries()[0]->address(), QStringLiteral("127.0.0.1:%1").arg(server_.port()));

        // The password is stored and is not shown again, not even with the eye pressed.
        QCOMPARE(d->passwordEdit()->text(), QString());
        QCOMPARE(d->passwordEdit()->lineEdit()->placeholderText(), SshProfileDialog::storedHint());
        d->passwordEdit()->setRevealed(true);
        QCOMPARE(d->passwordEdit()->lineEdit()->displayText(), QString());

        // A second save (name changed, password not typed) updates the same profile and keeps it.
        f.fill(QStringLiteral("本番2"), QStringLiteral("127.0.0.1"), QString::number(server_.port()), server_.user());
        f.click(d->saveButton());
        QVERIFY(f.settle());
        QCOMPARE(f.state.profiles.sshProfiles().size(), 1);
        QCOMPARE(f.state.profiles.sshProfiles()[0].name(), QStringLiteral("本番2"));
        QCOMPARE(f.state.profiles.sshProfiles()[0].encryptedPassword(), saved.encryptedPassword());

        // Reopened, the dialog loads it with every credential field empty.
        d->reject();
        QTRY_VERIFY(!d->isVisible());
        f.open();
        d = f.dialog;
        f.click(f.entry(saved.id()));
        QCOMPARE(d->nameEdit()->text(), QStringLiteral("本番2"));
        QCOMPARE(d->passwordEdit()->text(), QString());

        // Switching to a private key drops the password from the stored profile.
        d->authControl()->setValue(QStringLiteral("privateKey"));
        d->privateKeyEdit()->setPlainText(QString::fromUtf8(key_.privateKey));
        f.click(d->saveButton());
        QVERIFY(f.settle());
        const SshProfile keyed = f.state.profiles.sshProfiles()[0];
        QCOMPARE(keyed.authType(), AuthType::privateKey);
        QCOMPARE(keyed.encryptedPassword(), std::nullopt);
        QCOMPARE(cipher.decrypt(*keyed.encryptedPrivateKey()), QString::fromUtf8(key_.privateKey));
        QVERIFY(!f.profilesFile().contains("encryptedPassword"));
        QCOMPARE(d->privateKeyEdit()->toPlainText(), QString());
        QVERIFY(d->privateKeyEdit()->placeholderText().contains(QStringLiteral("保存済み")));
    }

    void connectionTestAgainstTheServer_data()
    {
        QTest::addColumn<QString>("credential"); // what the form holds
        QTest::addColumn<bool>("changedHostKey");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right password") << QStringLiteral("password") << false << true;
        QTest::newRow("private key") << QStringLiteral("key") << false << true;
        QTest::newRow("stored password, not retyped") << QStringLiteral("stored") << false << true;
        QTest::newRow("wrong password") << QStringLiteral("wrong") << false << false;
        QTest::newRow("server's key changed") << QStringLiteral("password") << true << false;
    }

    void connectionTestAgainstTheServer()
    {
        QFETCH(QString, credential);
        QFETCH(bool, changedHostKey);
        QFETCH(bool, connects);
        const FreshConfigDirectory config;
        QByteArray knownHosts;
        if (changedHostKey) {
            const auto other =
                SshdFixture::generateKeyPair(keyDir_.path(), QStringLiteral("other_host"), QStringLiteral("ed25519"));
            QVERIFY(other);
            knownHosts = "[127.0.0.1]:" + QByteArray::number(server_.port()) + ' ' + other->publicKey + '\n';
            QFile file(config.knownHostsFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(knownHosts);
        }
        DialogFixture f;
        if (credential == QStringLiteral("stored")) {
            auto input = passwordInput(QStringLiteral("p1"), QStringLiteral("stored"), server_.port(), server_.user());
            input.password = server_.password();
            waitForTask(f.state.profiles.createOrUpdateSshProfile(input));
        }
        const QByteArray storedBefore = f.profilesFile();
        SshProfileDialog* d = f.dialog;
        if (credential == QStringLiteral("stored")) {
            f.click(f.entry(QStringLiteral("p1")));
            QCOMPARE(d->passwordEdit()->text(), QString());
        } else {
            f.fill(
                QStringLiteral("test"), QStringLiteral("127.0.0.1"), QString::number(server_.port()), server_.user());
        }
        if (credential == QStringLiteral("password")) {
            QTest::keyClicks(d->passwordEdit()->lineEdit(), server_.password());
        } else if (credential == QStringLiteral("wrong")) {
            QTest::keyClicks(d->passwordEdit()->lineEdit(), server_.password() + QStringLiteral("x"));
        } else if (credential == QStringLiteral("key")) {
            d->authControl()->setValue(QStringLiteral("privateKey"));
            d->privateKeyEdit()->setPlainText(QString::fromUtf8(key_.privateKey));
        }

        f.click(d->testButton());
        // While the test runs the button shows the progress circle and the form is locked.
        QVERIFY(d->isTesting());
        QVERIFY(!d->testButton()->isEnabled());
        QVERIFY(d->testSpinner()->isVisible());
        QVERIFY(!d->saveButton()->isEnabled());
        if (QTest::currentDataTag() == QByteArray("right password")) {
            QVERIFY(d->testButton()->grab().save(
                QDir(outputFolder()).filePath(QStringLiteral("ssh_profile_dialog_testing_button.png"))));
        }
        QVERIFY(f.settle());
        QVERIFY(!d->isTesting());
        QVERIFY(d->testButton()->isEnabled());
        QVERIFY(!d->testSpinner()->isVisible());
        QCOMPARE(f.bar->currentText(), connects ? kSuccess : kFailure);
        QCOMPARE(f.bar->currentKind(), connects ? MessageBar::Kind::success : MessageBar::Kind::error);
        QCOMPARE(MessageBar::textColorOn(f.bar->currentBackground()), QColor(Qt::white));
        // A test stores nothing, and never writes over a recorded host key.
        QCOMPARE(f.profilesFile(), storedBefore);
        if (changedHostKey) {
            QFile file(config.knownHostsFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), knownHosts);
        }
    }

    void deletingAProfileSwitchesOffTheTasksUsingIt()
    {
        DialogFixture f({remoteTask(QStringLiteral("r1"), QStringLiteral("p1")),
                         remoteTask(QStringLiteral("r2"), QStringLiteral("p1")),
                         remoteTask(QStringLiteral("r3"), QStringLiteral("p2")),
                         LoadedAppState::cronTask(QStringLiteral("local"))});
        waitForTask(f.state.profiles.createOrUpdateSshProfile(
            passwordInput(QStringLiteral("p1"), QStringLiteral("one"), 22, QStringLiteral("me"))));
        waitForTask(f.state.profiles.createOrUpdateSshProfile(
            passwordInput(QStringLiteral("p2"), QStringLiteral("two"), 2222, QStringLiteral("me"))));
        SshProfileDialog* d = f.dialog;
        QCOMPARE(d->entries().size(), 2);
        QVERIFY(!d->emptyListLabel()->isVisible());
        f.click(f.entry(QStringLiteral("p1")));
        QVERIFY(d->deleteButton()->isVisible());

        // Asked first, with how many tasks are affected; "キャンセル" changes nothing.
        f.click(d->deleteButton());
        ConfirmDialog* confirm = openConfirmDialog();
        QVERIFY(confirm);
        QCOMPARE(confirm->titleLabel()->text(), QStringLiteral("プロファイルの削除"));
        QVERIFY2(
            confirm->textLabel()->text().contains(QStringLiteral("2件のタスクは無効になり、ローカル実行に戻ります")),
            qPrintable(confirm->textLabel()->text()));
        QVERIFY(d->isBusy());
        f.click(confirm->cancelButton());
        QVERIFY(f.settle());
        QCOMPARE(f.state.profiles.sshProfiles().size(), 2);
        QCOMPARE(d->editingId(), std::optional<QString>(QStringLiteral("p1")));
        QVERIFY(!f.bar->isShowing());

        f.click(d->deleteButton());
        confirm = openConfirmDialog();
        QVERIFY(confirm);
        f.click(confirm->confirmButton());
        QVERIFY(f.settle());
        QCOMPARE(f.bar->currentText(),
                 QStringLiteral("プロファイルを削除しました。2件のタスクを無効にし、ローカル実行に切り替えました。"));
        QCOMPARE(f.state.profiles.sshProfiles().size(), 1);
        QCOMPARE(d->entries().size(), 1);
        QCOMPARE(d->editingId(), std::nullopt);
        QCOMPARE(d->headingLabel()->text(), QStringLiteral("新規ホスト登録"));
        QVERIFY(!f.profilesFile().contains("\"p1\""));

        // The tasks file: both users local and off, the others untouched.
        const QList<Task> stored = f.scheduler.storedTasks();
        QCOMPARE(stored.size(), 4);
        for (const Task& task : stored) {
            if (task.id() == QStringLiteral("r1") || task.id() == QStringLiteral("r2")) {
                QCOMPARE(task.runTarget(), RunTarget::local);
                QCOMPARE(task.sshProfileId(), std::nullopt);
                QVERIFY(!task.enabled());
            } else {
                QVERIFY(task.enabled());
            }
        }
        QCOMPARE(stored[2].runTarget(), RunTarget::ssh);
        QCOMPARE(stored[2].sshProfileId(), std::optional<QString>(QStringLiteral("p2")));

        // A profile no task uses says so and changes no task.
        f.click(f.entry(QStringLiteral("p2")));
        waitForTask(f.state.tasks.deleteTask(QStringLiteral("r3")));
        f.click(d->deleteButton());
        confirm = openConfirmDialog();
        QVERIFY(confirm);
        QVERIFY(confirm->textLabel()->text().contains(QStringLiteral("使用しているタスクはありません")));
        f.click(confirm->confirmButton());
        QVERIFY(f.settle());
        QTRY_COMPARE(f.bar->currentText(), QStringLiteral("プロファイルを削除しました。"));
        QVERIFY(d->emptyListLabel()->isVisible());
    }

    // A profile clicked while a save runs must not end up saved under the first profile's id.
    void formIsLockedWhileASaveRuns()
    {
        DialogFixture f;
        waitForTask(f.state.profiles.createOrUpdateSshProfile(
            passwordInput(QStringLiteral("p1"), QStringLiteral("first"), 22, QStringLiteral("one"))));
        waitForTask(f.state.profiles.createOrUpdateSshProfile(
            passwordInput(QStringLiteral("p2"), QStringLiteral("second"), 2222, QStringLiteral("two"))));
        const SshProfile second = f.state.profiles.sshProfiles()[1];
        SshProfileDialog* d = f.dialog;
        f.click(f.entry(QStringLiteral("p1")));
        DialogFixture::replaceText(d->nameEdit(), QStringLiteral("first edited"));

        f.click(d->saveButton());
        QVERIFY(d->isBusy());
        QVERIFY(!f.entry(QStringLiteral("p2"))->isEnabled());
        QVERIFY(!d->nameEdit()->isEnabled());
        QVERIFY(!d->newButton()->isEnabled());
        f.click(f.entry(QStringLiteral("p2")));
        d->loadProfile(QStringLiteral("p2"));
        d->resetToNewProfile();
        QCOMPARE(d->editingId(), std::optional<QString>(QStringLiteral("p1")));
        QCOMPARE(d->nameEdit()->text(), QStringLiteral("first edited"));
        QVERIFY(f.settle());
        QVERIFY(!d->isBusy());
        QVERIFY(d->nameEdit()->isEnabled());

        // The next save is still about the first profile, with what its form shows.
        f.click(d->saveButton());
        QVERIFY(f.settle());
        const QList<SshProfile> profiles = f.state.profiles.sshProfiles();
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[0].id(), QStringLiteral("p1"));
        QCOMPARE(profiles[0].name(), QStringLiteral("first edited"));
        QCOMPARE(profiles[0].username(), QStringLiteral("one"));
        QCOMPARE(profiles[0].port(), 22);
        QVERIFY(profiles[1].toJson() == second.toJson());
    }

    void keyboardAndScreenReaders()
    {
        DialogFixture f;
        waitForTask(f.state.profiles.createOrUpdateSshProfile(
            passwordInput(QStringLiteral("p1"), QStringLiteral("first"), 22, QStringLiteral("one"))));
        SshProfileDialog* d = f.dialog;
        QCOMPARE(accessibilityProblems(d), QStringList());
        f.click(f.entry(QStringLiteral("p1")));
        d->authControl()->setValue(QStringLiteral("privateKey"));
        f.click(d->saveButton()); // the key is missing: the error is part of what is read out
        QVERIFY(f.settle());
        QVERIFY(d->privateKeyField()->hasError());
        QCOMPARE(accessibilityProblems(d), QStringList());
        QCOMPARE(d->closeButton()->accessibleName(), QStringLiteral("閉じる"));
        QCOMPARE(f.entry(QStringLiteral("p1"))->accessibleName(), QStringLiteral("first"));

        // Escape closes the dialog from any field, the multi-line key field included.
        d->privateKeyEdit()->setFocus();
        QTest::keyClick(d->privateKeyEdit(), Qt::Key_Escape);
        QTRY_VERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        f.open();
        d = f.dialog;
        d->nameEdit()->setFocus();
        QTest::keyClick(d->nameEdit(), Qt::Key_Escape);
        QTRY_VERIFY(!d->isVisible());
        // Nothing typed was saved on the way out.
        QCOMPARE(f.state.profiles.sshProfiles()[0].authType(), AuthType::password);

        // × closes it as well.
        f.open();
        d = f.dialog;
        f.click(d->closeButton());
        QTRY_VERIFY(!d->isVisible());
    }

    void showAwaitsTheDialog()
    {
        DialogFixture f;
        f.dialog->reject();
        bool ended = false;
        const auto open = [&]() -> QCoro::Task<> {
            co_await SshProfileDialog::show(f.window, f.state.profiles, *f.bar);
            ended = true;
        };
        auto task = open();
        SshProfileDialog* shown = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            for (auto* dialog : f.window->findChildren<SshProfileDialog*>()) {
                if (dialog->isVisible()) {
                    shown = dialog;
                }
            }
            return shown != nullptr;
        }));
        QVERIFY(!ended);
        QTest::keyClick(shown, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return ended; }));
    }

    void grabs()
    {
        DialogFixture f;
        waitForTask(f.state.profiles.createOrUpdateSshProfile(
            passwordInput(QStringLiteral("p1"), QStringLiteral("本番Webサーバー"), 22, QStringLiteral("ubuntu"))));
        auto key = passwordInput(QStringLiteral("p2"),
                                 QStringLiteral("開発環境DB (とても長い名前のプロファイルで切れるはず)"),
                                 2222,
                                 QStringLiteral("root"));
        key.host = QStringLiteral("dev-db.internal.example.com");
        key.authType = AuthType::privateKey;
        key.password.clear();
        key.privateKey = QString::fromUtf8(key_.privateKey);
        waitForTask(f.state.profiles.createOrUpdateSshProfile(key));
        f.dialog->reject();
        delete f.dialog;

        struct Scene
        {
            QString name;
            std::function<void(SshProfileDialog*)> arrange;
        };
        const QList<Scene> scenes{
            {QStringLiteral("new"),
             [](SshProfileDialog*) {
             }},
            {QStringLiteral("edit_key"),
             [](SshProfileDialog* d) {
                 QTest::mouseClick(d->entries()[1], Qt::LeftButton);
             }},
            {QStringLiteral("errors"),
             [](SshProfileDialog* d) {
                 d->portEdit()->setText(QStringLiteral("22a"));
                 QTest::mouseClick(d->saveButton(), Qt::LeftButton);
             }},
        };
        for (const bool dark : {true, false}) {
            AppTheme::instance().apply(*qApp, dark);
            for (const QSize size : {QSize(1150, 768), QSize(1100, 600)}) {
                f.window->resize(size);
                for (const Scene& scene : scenes) {
                    auto task = SshProfileDialog::show(f.window, f.state.profiles, *f.bar);
                    SshProfileDialog* d = nullptr;
                    QVERIFY(QTest::qWaitFor([&] {
                        for (auto* dialog : f.window->findChildren<SshProfileDialog*>()) {
                            if (dialog->isVisible()) {
                                d = dialog;
                            }
                        }
                        return d != nullptr;
                    }));
                    scene.arrange(d);
                    QVERIFY(QTest::qWaitFor([d] { return d->operationsInFlight() == 0; }));
                    QTest::qWait(50);
                    QVERIFY(d->width() <= size.width() && d->height() <= size.height());
                    const QImage image = d->grab().toImage();
                    const QString file = QStringLiteral("ssh_profile_dialog_%1_%2_%3x%4.png")
                                             .arg(scene.name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                             .arg(size.width())
                                             .arg(size.height());
                    QVERIFY(image.save(QDir(outputFolder()).filePath(file)));
                    d->reject();
                    QVERIFY(QTest::qWaitFor([&] { return task.isReady(); }));
                }
            }
        }
        AppTheme::instance().apply(*qApp, true);
    }

private:
    SshdFixture server_;
    QTemporaryDir keyDir_;
    SshdFixture::KeyPair key_;
};

QTEST_MAIN(TestSshProfileDialog)
#include "test_ssh_profile_dialog.moc"
