// The AI command generator as the edit screen opens it, over the real application state and real
// HTTP servers on 127.0.0.1 standing in for the three providers: the notice when the chosen
// provider has no key (and that nothing is sent then), which provider a setting sends the key to,
// the prompt naming the interpreter of the run target, and the answer replacing the command field
// as one edit that Ctrl+Z takes back.

#include "providers/settings_provider.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/icon_button.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/components/segmented_control.h"
#include "views/edit/ai_command_dialog.h"
#include "views/edit/task_edit_screen.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "support/app_state_fixture.h"
#include "support/recording_http_server.h"
#include "support/wait_for_task.h"

namespace {

template <typename Dialog> Dialog* visibleDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

template <typename Dialog> Dialog* openDialog()
{
    Dialog* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = visibleDialog<Dialog>()) != nullptr; });
    return found;
}

RecordingHttpServer::Reply jsonReply(const QByteArray& body)
{
    RecordingHttpServer::Reply reply;
    reply.body = body;
    reply.contentType = "application/json";
    return reply;
}

// The answer each provider gives for `command`, in the shape its API documents.
void answerEverywhere(RecordingHttpServer& server, const QString& command)
{
    const QByteArray text = QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    server.setReply(QStringLiteral("/v1/messages"),
                    jsonReply(R"({"type":"message","role":"assistant","content":[{"type":"text","text":)" + text +
                              R"(}],"stop_reason":"end_turn"})"));
    server.setReply(
        QStringLiteral("/v1/responses"),
        jsonReply(R"({"object":"response","status":"completed","output":[{"type":"message","role":"assistant",)"
                  R"("status":"completed","content":[{"type":"output_text","text":)" +
                  text + R"(,"annotations":[]}]}]})"));
    server.setReply(QStringLiteral("/v1beta/interactions"),
                    jsonReply(R"({"status":"completed","outputs":[{"type":"text","text":)" + text +
                              R"(}],"steps":[{"type":"model_output","content":[{"type":"text","text":)" + text +
                              R"(}]}]})"));
}

// The edit screen over the real state, every provider's address pointed at one local server.
struct Fixture
{
    Fixture()
        : state(scheduler)
    {
        if (!server.start())
            qFatal("no local HTTP server");
        for (const char* name : {"TIKKARO_GEMINI_URL", "TIKKARO_OPENAI_URL", "TIKKARO_CLAUDE_URL"})
            qputenv(name, server.url().toUtf8());
        state.load();
        host = std::make_unique<PageHost>();
        bar = new MessageBar(host.get());
        context = std::make_unique<ViewContext>(ViewContext{state.state(), *host, *bar, clock});
        host->setBase(new QWidget);
        host->resize(1150, 728);
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get()))
            qFatal("the host did not show");
    }

    ~Fixture()
    {
        while (auto* dialog = QApplication::activeModalWidget()) {
            dialog->close();
            QCoreApplication::processEvents();
        }
        (void)QTest::qWaitFor([this] { return state.operationsInFlight() == 0; }, 30000);
        for (const char* name : {"TIKKARO_GEMINI_URL", "TIKKARO_OPENAI_URL", "TIKKARO_CLAUDE_URL"})
            qunsetenv(name);
    }

    void useSettings(const std::function<void(Settings::Fields&)>& change)
    {
        Settings::Fields fields = state.settings.settings().fields();
        change(fields);
        waitForTask(state.settings.updateSettings(Settings(fields)));
    }

    TaskEditScreen* openScreen()
    {
        result = TaskEditScreen::open(
            *context, TaskEditMode::create, std::nullopt, [](Task) -> QCoro::Task<> { co_return; });
        return qobject_cast<TaskEditScreen*>(host->topPage());
    }

    RecordingHttpServer server;
    SchedulerFixture scheduler;
    AppStateFixture state;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
    std::unique_ptr<PageHost> host;
    MessageBar* bar = nullptr;
    std::unique_ptr<ViewContext> context;
    std::optional<QCoro::Task<std::optional<Task>>> result;
};

} // namespace

class TestAiCommandGeneration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }

    void aMissingKeyIsToldAndNothingIsSent_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("name");
        QTest::newRow("gemini") << QStringLiteral("gemini") << QStringLiteral("Gemini");
        QTest::newRow("openai") << QStringLiteral("openai") << QStringLiteral("OpenAI");
        QTest::newRow("claude") << QStringLiteral("claude") << QStringLiteral("Claude");
        QTest::newRow("unknown value") << QStringLiteral("mistral") << QStringLiteral("OpenAI");
    }

    void aMissingKeyIsToldAndNothingIsSent()
    {
        QFETCH(QString, provider);
        QFETCH(QString, name);
        Fixture f;
        // Every other provider has a key: none of them may be used instead.
        f.useSettings([&](Settings::Fields& s) {
            s.aiProvider = provider;
            s.geminiApiKey = QStringLiteral("g-key");
            s.openaiApiKey = QStringLiteral("o-key");
            s.claudeApiKey = QStringLiteral("c-key");
            if (name == QLatin1String("Gemini"))
                s.geminiApiKey = QStringLiteral("   ");
            else if (name == QLatin1String("OpenAI"))
                s.openaiApiKey.reset();
            else
                s.claudeApiKey = QString();
        });
        TaskEditScreen* screen = f.openScreen();
        QVERIFY(screen);
        QCOMPARE(screen->aiCommandButton()->toolTip(), QStringLiteral("AIでコマンドを自動生成"));
        QTest::mouseClick(screen->aiCommandButton(), Qt::LeftButton);

        ConfirmDialog* notice = openDialog<ConfirmDialog>();
        QVERIFY(notice);
        QCOMPARE(notice->titleLabel()->text(), QStringLiteral("APIキーが未設定です"));
        QCOMPARE(notice->textLabel()->text(),
                 QStringLiteral("AIコマンド生成機能を利用するには、設定画面で ") + name +
                     QStringLiteral(" API キーを設定する必要があります。\n"
                                    "設定画面の「アプリ環境設定」＞「AI設定」からキーを登録してください。"));
        QVERIFY(notice->titleIconLabel()->isVisibleTo(notice));
        QCOMPARE(notice->confirmButton()->text(), QStringLiteral("閉じる"));
        const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        QVERIFY(notice->grab().save(QDir(folder).filePath(QStringLiteral("ai_key_missing_%1.png").arg(name))));
        QVERIFY(notice->cancelButton()->isHidden());
        QVERIFY(!visibleDialog<AiCommandDialog>());
        notice->confirmButton()->click();
        QTest::qWait(50);
        QVERIFY(f.server.requests().isEmpty());
    }

    void theKeyGoesToTheChosenProviderAndTheAnswerReplacesTheCommand_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("ssh");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("keyHeader");
        QTest::addColumn<QByteArray>("keyValue");
        QTest::addColumn<QString>("shellLine");
        const QString local = QStringLiteral("※実行環境: このコマンドは /bin/sh (/bin/sh -c) で実行されます。");
        const QString remote =
            QStringLiteral("※実行環境: このコマンドは SSH 接続先のサーバーでログインシェルにより実行されます。");
        QTest::newRow("claude, local") << QStringLiteral("claude") << false << QStringLiteral("/v1/messages")
                                       << QByteArray("x-api-key") << QByteArray("c-key") << local;
        QTest::newRow("openai, ssh") << QStringLiteral("openai") << true << QStringLiteral("/v1/responses")
                                     << QByteArray("authorization") << QByteArray("Bearer o-key") << remote;
        QTest::newRow("gemini, local") << QStringLiteral("gemini") << false << QStringLiteral("/v1beta/interactions")
                                       << QByteArray("x-goog-api-key") << QByteArray("g-key") << local;
        // What the dialog names is where the key goes: an unknown value means OpenAI for both.
        QTest::newRow("unknown value") << QString() << false << QStringLiteral("/v1/responses")
                                       << QByteArray("authorization") << QByteArray("Bearer o-key") << local;
    }

    void theKeyGoesToTheChosenProviderAndTheAnswerReplacesTheCommand()
    {
        QFETCH(QString, provider);
        QFETCH(bool, ssh);
        QFETCH(QString, path);
        QFETCH(QByteArray, keyHeader);
        QFETCH(QByteArray, keyValue);
        QFETCH(QString, shellLine);
        Fixture f;
        f.useSettings([&](Settings::Fields& s) {
            s.aiProvider = provider;
            s.geminiApiKey = QStringLiteral("g-key");
            s.openaiApiKey = QStringLiteral("o-key");
            s.claudeApiKey = QStringLiteral("c-key");
        });
        answerEverywhere(f.server, QStringLiteral("```bash\nfind /tmp -type f -mtime +3 -delete\n```"));
        TaskEditScreen* screen = f.openScreen();
        QVERIFY(screen);
        if (ssh)
            screen->targetControl()->setValue(QStringLiteral("ssh"));
        screen->commandEdit()->setPlainText(QStringLiteral("echo old"));

        QTest::mouseClick(screen->aiCommandButton(), Qt::LeftButton);
        AiCommandDialog* dialog = openDialog<AiCommandDialog>();
        QVERIFY(dialog);
        dialog->requestEdit()->setPlainText(QStringLiteral("tmpの3日以上古いファイルを消す"));
        QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->answer().has_value(), 10000);
        QVERIFY2(dialog->errorText().isEmpty(), qPrintable(dialog->errorText()));
        QCOMPARE(dialog->answerView()->toPlainText(), QStringLiteral("find /tmp -type f -mtime +3 -delete"));
        // Seen, not yet inserted.
        QCOMPARE(screen->commandEdit()->toPlainText(), QStringLiteral("echo old"));

        QCOMPARE(f.server.requests().size(), 1);
        const RecordingHttpServer::Request& sent = f.server.requests().first();
        QCOMPARE(sent.path, path);
        QCOMPARE(sent.header(keyHeader).value_or(QByteArray()), keyValue);
        const QString body = QString::fromUtf8(sent.body);
        QVERIFY2(body.contains(shellLine), qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("指示: tmpの3日以上古いファイルを消す")));

        QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(screen->commandEdit()->toPlainText(), QStringLiteral("find /tmp -type f -mtime +3 -delete"));
        QCOMPARE(screen->form().command, QStringLiteral("find /tmp -type f -mtime +3 -delete"));
        QTRY_COMPARE(screen->focusWidget(), screen->commandEdit());
        QTest::keyClick(screen->commandEdit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(screen->commandEdit()->toPlainText(), QStringLiteral("echo old"));
        QCOMPARE(screen->form().command, QStringLiteral("echo old"));
    }

    void aProviderErrorStaysInTheDialogAndLeavesTheCommand()
    {
        Fixture f;
        f.useSettings([](Settings::Fields& s) {
            s.aiProvider = QStringLiteral("claude");
            s.claudeApiKey = QStringLiteral("sk-ant-secret-key");
        });
        RecordingHttpServer::Reply reply =
            jsonReply(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})");
        reply.status = 401;
        f.server.setReply(QStringLiteral("/v1/messages"), reply);
        TaskEditScreen* screen = f.openScreen();
        screen->commandEdit()->setPlainText(QStringLiteral("echo keep"));
        QTest::mouseClick(screen->aiCommandButton(), Qt::LeftButton);
        AiCommandDialog* dialog = openDialog<AiCommandDialog>();
        QVERIFY(dialog);
        dialog->requestEdit()->setPlainText(QStringLiteral("何か"));
        dialog->generate();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->errorText().isEmpty(), 10000);
        QVERIFY2(dialog->errorText().startsWith(QStringLiteral("生成に失敗しました: ")),
                 qPrintable(dialog->errorText()));
        QVERIFY(dialog->errorText().contains(QStringLiteral("invalid x-api-key (Status Code: 401)")));
        QVERIFY(!dialog->errorText().contains(QStringLiteral("sk-ant-secret-key")));
        QVERIFY(dialog->isVisible());
        dialog->cancelButton()->click();
        QTest::qWait(20);
        QCOMPARE(screen->commandEdit()->toPlainText(), QStringLiteral("echo keep"));
    }
};

QTEST_MAIN(TestAiCommandGeneration)
#include "test_ai_command_generation.moc"
