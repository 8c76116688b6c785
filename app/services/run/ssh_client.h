#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What a login needs, already decrypted. The secret bytes are overwritten when it goes away.
struct SshCredentials
{
    QString username;
    bool usePassword = true;
    QByteArray password;
    QByteArray privateKey; // one or more PEM / OpenSSH private keys
    QByteArray passphrase; // empty: the keys are not encrypted

    SshCredentials() = default;
    SshCredentials(const SshCredentials&) = default;
    SshCredentials& operator=(const SshCredentials&) = default;
    SshCredentials(SshCredentials&&) noexcept = default;
    SshCredentials& operator=(SshCredentials&&) noexcept = default;
    ~SshCredentials();
};

// One SSH connection through libssh. Every call blocks on the network, so an SshClient is made,
// used and destroyed on one worker thread and never touched by the event loop; the only thing
// another thread may do is set the ending handed to run().
//
// The server's host key is checked against a known-hosts file of our own: recorded at the first
// contact with a host and port, refused when it changes later. The user's OpenSSH configuration
// is not read, so nothing outside the profile changes where or how we connect.
class SshClient
{
public:
    // How often run() looks at its ending while it waits for the remote side.
    static constexpr std::chrono::milliseconds kPollInterval{100};

    // What another thread may ask of a running command. The end goes to the remote command through
    // a signal request: OpenSSH's server passes it to the command's whole process group (a
    // command run without a terminal would otherwise go on after we leave). A server that does not
    // take signal requests ignores them, and then only the connection ends.
    enum class Ending
    {
        none,
        terminate, // TERM, then KILL after the grace if the command is still there
        kill,      // KILL at once
    };

    explicit SshClient(QString knownHostsFile);
    ~SshClient();
    SshClient(const SshClient&) = delete;
    SshClient& operator=(const SshClient&) = delete;

    // Connects and checks the host key. `limit` bounds each wait of the connection and of the
    // steps that follow it (login, opening the command channel). Throws AppException.
    void connect(const QString& host, qint64 port, const QString& username, std::chrono::milliseconds limit);
    // Throws AppException when the server refuses the login or a key cannot be read.
    void authenticate(const SshCredentials& credentials);

    struct CommandEnd
    {
        std::optional<int> exitStatus; // none when the server sent none
        bool stopped = false;          // run() ended the command because `ending` asked for it
    };
    using DataHandler = std::function<void(QByteArrayView bytes, bool isError)>;

    // Runs `command` on an exec channel, handing on both output streams as they arrive, until
    // the channel is closed or `ending` asks for the command's end. With `terminate` the output
    // that still comes during the grace is handed on, and run() returns as soon as the channel
    // closes. Set before the command was sent, it is never sent. Throws AppException.
    CommandEnd run(const QByteArray& command,
                   const DataHandler& onData,
                   const std::atomic<Ending>& ending,
                   std::chrono::milliseconds grace);

    // Ends the connection (the destructor does it too).
    void close();

private:
    struct State;

    void setOption(int option, const void* value);
    void setWaitLimit(std::chrono::milliseconds limit);
    void verifyHostKey();
    void authenticateWithPassword(const SshCredentials& credentials);
    void authenticateWithKeys(const SshCredentials& credentials);
    QString libraryError() const;
    // Sends the command a signal ("TERM", "KILL"); a refusal is not an error here, the connection
    // ends anyway.
    void signalCommand(const char* name);
    QString hostKeyFingerprint() const;

    QString knownHostsFile_;
    QString endpoint_; // "host:port", for messages
    QString username_;
    std::unique_ptr<State> state_;
};
