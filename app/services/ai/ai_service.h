#pragma once

#include "platform/os_family.h"
#include "services/ai/ai_provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

// Asks one AI provider to write a shell command from a request in plain language: one HTTPS
// request per call, whose answer is cleaned of code fences and shell prefixes. Nothing is run:
// the caller only shows the text and lets the user put it into the command field.
class AiService : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // Base addresses (scheme and host) of the three APIs; the paths are fixed.
        QString geminiBaseUrl;
        QString openaiBaseUrl;
        QString claudeBaseUrl;
        // A generation that has not finished by then is given up: the dialog waiting for it must
        // never become one the user cannot leave.
        std::chrono::milliseconds timeLimit{60000};
        // An answer to "write one command" is a few hundred bytes; anything near this is not one.
        qint64 maxAnswerBytes = 1 << 20;
    };

    // The interpreter that will run the command, named in the prompt so the provider writes for it.
    enum class CommandShell
    {
        local,  // this computer's: /bin/sh, or cmd.exe on Windows
        remote, // the login shell of the SSH server
    };

    static inline const QString kCancelledMessage = QStringLiteral("生成がキャンセルされました。");

    // Build settings, each overridden by TIKKARO_GEMINI_URL / TIKKARO_OPENAI_URL / TIKKARO_CLAUDE_URL.
    static Options optionsFromEnvironment();

    explicit AiService(Options options = optionsFromEnvironment(), QObject* parent = nullptr);
    // Ends a request still running; its generateCommand then fails as cancelled.
    ~AiService() override;

    // The cleaned command text. Fails with an AppException carrying the message to show; the
    // message never contains the key.
    QCoro::Task<QString>
    generateCommand(QString apiKey, QString model, QString request, AiProvider provider, CommandShell shell);

    // Ends the running request, if any: generateCommand then throws AppException(kCancelledMessage).
    void abort();

    static QString cleanGeneratedCommand(const QString& text);
    static QString buildPrompt(const QString& request, CommandShell shell);
    // The same for a given family of local system, so both local forms can be checked anywhere.
    static QString buildPrompt(const QString& request, CommandShell shell, OsFamily localFamily);

private:
    struct Call;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Answer
    {
        int statusCode = 0;
        QString body;
    };

    // Posts and waits for the whole answer under the time and size limits.
    static QCoro::Task<Answer> post(std::shared_ptr<Call> call, QUrl url, Headers headers, QByteArray body);

    Options options_;
    // The request under way, for abort(); the call itself belongs to its coroutine.
    std::weak_ptr<Call> running_;
};
