// The AI command dialog with a generator the test answers by hand: what it shows in each state,
// the request it sends, confirming and inserting the answer, failures in the error box and their
// copy button, the way out while a request is under way (cancel, Escape, the dialog going away),
// late answers that must be dropped, and PNG pictures of every state in both themes.

#include "utils/app_exception.h"
#include "views/components/icon_button.h"
#include "views/components/message_bar.h"
#include "views/edit/ai_command_dialog.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroSignal>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <tuple>

#include "support/accessibility_audit.h"

namespace {

QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// Stands in for the provider: each request waits until the test answers it or it is aborted.
class FakeProvider : public QObject
{
    Q_OBJECT

public:
    QStringList requests;
    int aborts = 0;
    bool waiting = false;

    QCoro::Task<QString> generate(QString request)
    {
        requests << request;
        waiting = true;
        const auto [answer, error] = co_await qCoro(this, &FakeProvider::settled);
        waiting = false;
        if (!error.isEmpty())
            throw AppException(error);
        co_return answer;
    }

    void answer(const QString& text) { emit settled(text, QString()); }
    void fail(const QString& message) { emit settled(QString(), message); }

    AiCommandDialog::Generator generator()
    {
        AiCommandDialog::Generator g;
        g.generate = [this](QString request) {
            return generate(std::move(request));
        };
        g.abort = [this] {
            ++aborts;
            if (waiting)
                fail(QStringLiteral("中止されました。"));
        };
        return g;
    }

signals:
    void settled(const QString& answer, const QString& error);
};

struct Fixture
{
    Fixture()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        bar = new MessageBar(window.get());
        window->show();
        dialog = new AiCommandDialog(*bar, QStringLiteral("Claude"), provider.generator(), window.get());
        dialog->open();
    }

    void request(const QString& text) { dialog->requestEdit()->setPlainText(text); }

    FakeProvider provider;
    std::unique_ptr<QWidget> window;
    MessageBar* bar = nullptr;
    QPointer<AiCommandDialog> dialog;
};

} // namespace

class TestAiCommandDialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppTheme::instance().apply(*qApp, true); }

    void showsItsTextsAndWaitsForARequest()
    {
        Fixture f;
        AiCommandDialog* d = f.dialog;
        QCOMPARE(d->titleLabel()->text(), QStringLiteral("AIでコマンド生成"));
        QCOMPARE(d->introLabel()->text(),
                 QStringLiteral("実行したいタスクの内容を日本語で指示してください。\n"
                                "Claude API が適切なシェルコマンドを自動生成します。"));
        QCOMPARE(d->requestEdit()->placeholderText(),
                 QStringLiteral("例: tmpディレクトリ内の3日以上古いファイルを再帰的に削除する"));
        QCOMPARE(d->noteLabel()->text(),
                 QStringLiteral("⚠️ 注意: "
                                "生成されたコマンドは自動実行されません。入力欄に挿入された後、内容に問題がないか"
                                "必ずご自身で確認・テストしてください。"));
        QCOMPARE(d->actionButton()->text(), QStringLiteral("生成する"));
        QCOMPARE(d->cancelButton()->text(), QStringLiteral("キャンセル"));
        QVERIFY(!d->actionButton()->isEnabled());
        QVERIFY(d->errorBox()->isHidden());
        QVERIFY(d->loadingRow()->isHidden());
        QVERIFY(d->answerBox()->isHidden());
        QCOMPARE(d->copyErrorButton()->toolTip(), QStringLiteral("エラーをコピー"));
        QVERIFY(accessibilityProblems(d).isEmpty());
    }

    void generateFollowsTheRequest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("   ") << false;
        QTest::newRow("blank lines") << QStringLiteral("\n \t\n") << false;
        QTest::newRow("request") << QStringLiteral("ログを圧縮") << true;
        QTest::newRow("padded request") << QStringLiteral("  ls  ") << true;
    }

    void generateFollowsTheRequest()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        Fixture f;
        f.request(text);
        QCOMPARE(f.dialog->actionButton()->isEnabled(), enabled);
        // A press that the button would refuse sends nothing either.
        f.dialog->generate();
        QCOMPARE(f.provider.requests.size(), enabled ? 1 : 0);
        if (enabled)
            f.provider.answer(QStringLiteral("ls"));
    }

    void anAnswerIsShownAndInsertedOnlyWhenConfirmed()
    {
        Fixture f;
        f.request(QStringLiteral("  古いログを消す \n"));
        QTest::mouseClick(f.dialog->actionButton(), Qt::LeftButton);

        // Loading: locked, except the way out.
        QCOMPARE(f.provider.requests, QStringList{QStringLiteral("古いログを消す")});
        QVERIFY(f.dialog->isLoading());
        QVERIFY(f.dialog->loadingRow()->isVisible());
        QVERIFY(!f.dialog->requestEdit()->isEnabled());
        QVERIFY(!f.dialog->actionButton()->isEnabled());
        QVERIFY(f.dialog->cancelButton()->isEnabled());
        f.dialog->generate();
        QCOMPARE(f.provider.requests.size(), 1);

        f.provider.answer(QStringLiteral("find /tmp -mtime +3 -delete"));
        QTRY_VERIFY(!f.dialog->isLoading());
        QVERIFY(f.dialog->isVisible());
        QVERIFY(f.dialog->loadingRow()->isHidden());
        QVERIFY(f.dialog->answerBox()->isVisible());
        QVERIFY(f.dialog->answerView()->isReadOnly());
        QCOMPARE(f.dialog->answerView()->toPlainText(), QStringLiteral("find /tmp -mtime +3 -delete"));
        QCOMPARE(f.dialog->actionButton()->text(), QStringLiteral("挿入する"));
        QVERIFY(f.dialog->actionButton()->isEnabled());

        int finished = -1;
        QObject::connect(f.dialog, &QDialog::finished, f.dialog, [&](int r) { finished = r; });
        QTest::mouseClick(f.dialog->actionButton(), Qt::LeftButton);
        QCOMPARE(finished, int(QDialog::Accepted));
        QCOMPARE(f.dialog->answer(), std::optional<QString>(QStringLiteral("find /tmp -mtime +3 -delete")));
    }

    void askReturnsTheInsertedCommandOrNothing_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::newRow("inserted") << true;
        QTest::newRow("cancelled after the answer") << false;
    }

    void askReturnsTheInsertedCommandOrNothing()
    {
        QFETCH(bool, insert);
        FakeProvider provider;
        QWidget window;
        auto* bar = new MessageBar(&window);
        window.show();
        std::optional<std::optional<QString>> result;
        auto waiter = [&]() -> QCoro::Task<> {
            result = co_await AiCommandDialog::ask(&window, *bar, QStringLiteral("Gemini"), provider.generator());
        };
        QCoro::Task<> running = waiter();
        AiCommandDialog* d = window.findChild<AiCommandDialog*>();
        QVERIFY(d);
        d->requestEdit()->setPlainText(QStringLiteral("ディスク使用量"));
        d->generate();
        provider.answer(QStringLiteral("df -h"));
        QTRY_VERIFY(d->answer().has_value());
        if (insert)
            d->insert();
        else
            d->cancelButton()->click();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, insert ? std::optional<QString>(QStringLiteral("df -h")) : std::nullopt);
    }

    void changingTheRequestDropsTheAnswer()
    {
        Fixture f;
        f.request(QStringLiteral("a"));
        f.dialog->generate();
        f.provider.answer(QStringLiteral("echo a"));
        QTRY_VERIFY(f.dialog->answer().has_value());
        f.request(QStringLiteral("b"));
        QVERIFY(!f.dialog->answer().has_value());
        QVERIFY(f.dialog->answerBox()->isHidden());
        QCOMPARE(f.dialog->actionButton()->text(), QStringLiteral("生成する"));
        f.dialog->insert();
        QVERIFY(f.dialog->isVisible());
    }

    void failuresAreShownAndCanBeCopied_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("provider error")
            << QString() << QStringLiteral("bad key (Status Code: 401) (URL: https://api.example/v1/messages)")
            << QStringLiteral(
                   "生成に失敗しました: Exception: bad key (Status Code: 401) (URL: https://api.example/v1/messages)");
        QTest::newRow("empty answer") << QStringLiteral("  \n ") << QString()
                                      << QStringLiteral("生成に失敗しました: 生成されたコマンドが空です。");
    }

    void failuresAreShownAndCanBeCopied()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        Fixture f;
        f.request(QStringLiteral("バックアップ"));
        f.dialog->generate();
        if (error.isEmpty())
            f.provider.answer(answer);
        else
            f.provider.fail(error);
        QTRY_VERIFY(!f.dialog->isLoading());

        QVERIFY(f.dialog->isVisible());
        QVERIFY(f.dialog->errorBox()->isVisible());
        QCOMPARE(f.dialog->errorLabel()->text(), shown);
        QCOMPARE(f.dialog->errorText(), shown);
        QVERIFY(f.dialog->answerBox()->isHidden());
        // The request stays for another try.
        QCOMPARE(f.dialog->requestEdit()->toPlainText(), QStringLiteral("バックアップ"));
        QVERIFY(f.dialog->requestEdit()->isEnabled());
        QVERIFY(f.dialog->actionButton()->isEnabled());

        QApplication::clipboard()->clear();
        QTest::mouseClick(f.dialog->copyErrorButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), shown);
        QCOMPARE(f.bar->currentText(), QStringLiteral("エラーメッセージをコピーしました。"));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::error);

        // Trying again clears the old reason while the new request runs.
        f.dialog->generate();
        QVERIFY(f.dialog->errorBox()->isHidden());
        f.provider.answer(QStringLiteral("tar czf b.tgz ."));
        QTRY_VERIFY(f.dialog->answer().has_value());
        QVERIFY(f.dialog->errorBox()->isHidden());
    }

    void theDialogCanBeLeftWhileLoading_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << QStringLiteral("cancel");
        QTest::newRow("escape") << QStringLiteral("escape");
    }

    void theDialogCanBeLeftWhileLoading()
    {
        QFETCH(QString, how);
        Fixture f;
        f.request(QStringLiteral("何か"));
        f.dialog->generate();
        QVERIFY(f.provider.waiting);
        int finished = -1;
        QObject::connect(f.dialog, &QDialog::finished, f.dialog, [&](int r) { finished = r; });
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(f.dialog->cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(f.dialog, Qt::Key_Escape);
        QCOMPARE(finished, int(QDialog::Rejected));
        QCOMPARE(f.provider.aborts, 1);
        QTRY_VERIFY(!f.provider.waiting);
        QVERIFY(!f.dialog->isLoading());
        QVERIFY(f.dialog->errorText().isEmpty());
        QVERIFY(!f.dialog->answer().has_value());
    }

    void aLateAnswerAfterCancelIsDropped()
    {
        // A provider that cannot be stopped: the answer arrives after the dialog was cancelled.
        Fixture f;
        AiCommandDialog::Generator g = f.provider.generator();
        int aborts = 0;
        g.abort = [&] {
            ++aborts;
        };
        auto* d = new AiCommandDialog(*f.bar, QStringLiteral("OpenAI"), g, f.window.get());
        d->open();
        d->requestEdit()->setPlainText(QStringLiteral("x"));
        d->generate();
        d->reject();
        QCOMPARE(aborts, 1);
        f.provider.answer(QStringLiteral("rm -rf ~"));
        QTest::qWait(20);
        QVERIFY(!d->answer().has_value());
        QVERIFY(d->errorText().isEmpty());
        QVERIFY(!d->isVisible());
        delete d;
    }

    void destroyingTheDialogAbortsItsRequest()
    {
        Fixture f;
        f.request(QStringLiteral("x"));
        f.dialog->generate();
        QVERIFY(f.provider.waiting);
        delete f.dialog.data();
        QCOMPARE(f.provider.aborts, 1);
        QTRY_VERIFY(!f.provider.waiting);
        // And a dialog at rest aborts nothing.
        Fixture g;
        delete g.dialog.data();
        QCOMPARE(g.provider.aborts, 0);
    }

    void grabs()
    {
        for (const bool dark : {true, false}) {
            AppTheme::instance().apply(*qApp, dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            Fixture f;
            auto save = [&](const QString& state) {
                QApplication::processEvents();
                const QImage image = f.dialog->grab().toImage();
                QVERIFY(!image.isNull());
                QVERIFY(image.save(
                    QDir(outputFolder()).filePath(QStringLiteral("ai_command_dialog_%1_%2.png").arg(state, theme))));
            };
            save(QStringLiteral("empty"));
            f.request(QStringLiteral("tmpディレクトリ内の3日以上古いファイルを再帰的に削除する"));
            f.dialog->generate();
            save(QStringLiteral("loading"));
            f.provider.fail(
                QStringLiteral("Invalid API key (Status Code: 401) (URL: https://api.anthropic.com/v1/messages)"));
            QTRY_VERIFY(!f.dialog->isLoading());
            save(QStringLiteral("error"));
            f.dialog->generate();
            f.provider.answer(QStringLiteral("find /tmp -type f -mtime +3 -delete"));
            QTRY_VERIFY(f.dialog->answer().has_value());
            save(QStringLiteral("answer"));
        }
    }
};

QTEST_MAIN(TestAiCommandDialog)
#include "test_ai_command_dialog.moc"
