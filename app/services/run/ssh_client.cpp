#include "services/run/ssh_client.h"

#include "utils/app_exception.h"
#include "utils/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <mutex>
#include <vector>

namespace {

void wipe(QByteArray& secret)
{
    if (!secret.isEmpty()) {
        std::fill(secret.begin(), secret.end(), '\0');
    }
    secret.clear();
}

void prepareLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// Without this, libssh leaves an encrypted PEM key to OpenSSL's default passphrase prompt, which
// reads the terminal: a background run would wait on it for ever. No stored passphrase means none.
int refusePassphrasePrompt(const char*, char*, size_t, int, int, void*)
{
    return -1;
}

// A profile's key text may hold several keys; each is offered in turn. Line ends are normalised
// because keys pasted on Windows arrive with CR LF.
std::vector<QByteArray> privateKeyBlocks(const QByteArray& keyText)
{
    QString text = QString::fromUtf8(keyText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    static const QRegularExpression block(QStringLiteral("-----BEGIN ([A-Z0-9 ]+)-----[\\s\\S]*?-----END \\1-----"));
    std::vector<QByteArray> blocks;
    for (auto it = block.globalMatch(text); it.hasNext();) {
        blocks.push_back(it.next().captured(0).toUtf8() + '\n');
    }
    if (blocks.empty()) {
        // Let the library say what is wrong with it.
        blocks.push_back(text.trimmed().toUtf8());
    }
    return blocks;
}

struct KeyDeleter
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;

// A wait on one session's traffic; the session goes back to waiting on its own when this ends.
class SessionEvent
{
public:
    explicit SessionEvent(ssh_session session)
        : session_(session)
        , event_(ssh_event_new())
    {
        added_ = event_ && ssh_event_add_session(event_, session_) == SSH_OK;
    }
    ~SessionEvent()
    {
        if (added_) {
            ssh_event_remove_session(event_, session_);
        }
        if (event_) {
            ssh_event_free(event_);
        }
    }
    SessionEvent(const SessionEvent&) = delete;
    SessionEvent& operator=(const SessionEvent&) = delete;

    bool isReady() const { return added_; }
    int wait(std::chrono::milliseconds limit) { return ssh_event_dopoll(event_, static_cast<int>(limit.count())); }

private:
    ssh_session session_;
    ssh_event event_;
    bool added_ = false;
};

} // namespace

SshCredentials::~SshCredentials()
{
    wipe(password);
    wipe(privateKey);
    wipe(passphrase);
}

// libssh objects of one connection. The channel callbacks and what they record live here because
// libssh may call them until the session is freed.
struct SshClient::State
{
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    std::optional<int> exitStatus;
    bool remoteClosed = false;

    static void onExitStatus(ssh_session, ssh_channel, int status, void* userdata)
    {
        static_cast<State*>(userdata)->exitStatus = status;
    }
    static void onClose(ssh_session, ssh_channel, void* userdata)
    {
        static_cast<State*>(userdata)->remoteClosed = true;
    }
};

SshClient::SshClient(QString knownHostsFile)
    : knownHostsFile_(std::move(knownHostsFile))
    , state_(std::make_unique<State>())
{
    prepareLibrary();
}

SshClient::~SshClient()
{
    close();
}

QString SshClient::libraryError() const
{
    const char* text = state_->session ? ssh_get_error(state_->session) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QStringLiteral(u"不明なエラー");
}

void SshClient::setOption(int option, const void* value)
{
    if (ssh_options_set(state_->session, static_cast<ssh_options_e>(option), value) != SSH_OK) {
        throw AppException(QStringLiteral(u"SSH接続の設定に失敗しました: ") + libraryError());
    }
}

void SshClient::setWaitLimit(std::chrono::milliseconds limit)
{
    // libssh takes seconds and microseconds and adds them up; zero would mean its own default.
    const long long milliseconds = std::max<long long>(1, limit.count());
    const long seconds = static_cast<long>(milliseconds / 1000);
    const long microseconds = static_cast<long>((milliseconds % 1000) * 1000);
    setOption(SSH_OPTIONS_TIMEOUT, &seconds);
    setOption(SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
}

void SshClient::connect(const QString& host, qint64 port, const QString& username, std::chrono::milliseconds limit)
{
    close();
    endpoint_ = host + QLatin1Char(':') + QString::number(port);
    username_ = username;
    if (host.isEmpty()) {
        throw AppException(QStringLiteral(u"接続先のホストが指定されていません"));
    }
    if (port < 1 || port > 65535) {
        throw AppException(QStringLiteral(u"ポート番号が正しくありません: ") + QString::number(port));
    }
    if (username.isEmpty()) {
        throw AppException(QStringLiteral(u"ユーザー名が指定されていません"));
    }

    state_->session = ssh_new();
    if (!state_->session) {
        throw AppException(QStringLiteral(u"SSHセッションを作成できませんでした"));
    }
    // The host first: libssh reads a "user@" in front of it, which the user name set next replaces.
    const QByteArray hostBytes = host.toUtf8();
    setOption(SSH_OPTIONS_HOST, hostBytes.constData());
    const unsigned int portNumber = static_cast<unsigned int>(port);
    setOption(SSH_OPTIONS_PORT, &portNumber);
    const QByteArray userBytes = username.toUtf8();
    setOption(SSH_OPTIONS_USER, userBytes.constData());
    // Only the profile decides where and how we connect, never ~/.ssh/config.
    const bool processConfig = false;
    setOption(SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    const int noDelay = 1;
    setOption(SSH_OPTIONS_NODELAY, &noDelay);
    setWaitLimit(limit);

    // One file is the whole trust store: it is where first contacts are recorded, and it is also
    // named as the system-wide file so that no other list can vouch for a key.
    QDir().mkpath(QFileInfo(knownHostsFile_).absolutePath());
    const QByteArray knownHosts = QFile::encodeName(knownHostsFile_);
    setOption(SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    setOption(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.constData());

    if (ssh_connect(state_->session) != SSH_OK) {
        throw AppException(QStringLiteral(u"SSHサーバー ") + endpoint_ + QStringLiteral(u" に接続できませんでした: ") +
                           libraryError());
    }
    verifyHostKey();
}

QString SshClient::hostKeyFingerprint() const
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(state_->session, &key) != SSH_OK) {
        return QStringLiteral("?");
    }
    const KeyHandle owned(key);
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
        return QStringLiteral("?");
    }
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    const QString fingerprint = text ? QString::fromUtf8(text) : QStringLiteral("?");
    ssh_string_free_char(text);
    return QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key))) + QLatin1Char(' ') + fingerprint;
}

void SshClient::verifyHostKey()
{
    switch (ssh_session_is_known_server(state_->session)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        // First contact with this host and port (libssh says UNKNOWN also when the file does not
        // exist yet): trust the key and record it, so that any later change is caught.
        if (ssh_session_update_known_hosts(state_->session) != SSH_OK) {
            throw AppException(QStringLiteral(u"ホスト鍵を記録できませんでした (") + knownHostsFile_ +
                               QStringLiteral(u"): ") + libraryError());
        }
        diagnostics::info(QStringLiteral(u"SSHサーバー ") + endpoint_ + QStringLiteral(u" のホスト鍵を記録しました: ") +
                          hostKeyFingerprint());
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        // A key of another type counts as a change too: that is what an impostor without the
        // real key would present.
        throw AppException(QStringLiteral(u"SSHサーバー ") + endpoint_ +
                           QStringLiteral(u" のホスト鍵が記録済みの鍵と一致しません (提示された鍵: ") +
                           hostKeyFingerprint() +
                           QStringLiteral(u")。なりすましの恐れがあるため接続を中止しました。"
                                          u"鍵の変更が正当な場合は ") +
                           knownHostsFile_ + QStringLiteral(u" から該当する行を削除してください"));
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        throw AppException(QStringLiteral(u"ホスト鍵を確認できませんでした: ") + libraryError());
    }
}

void SshClient::authenticate(const SshCredentials& credentials)
{
    if (credentials.usePassword) {
        authenticateWithPassword(credentials);
    } else {
        authenticateWithKeys(credentials);
    }
}

void SshClient::authenticateWithPassword(const SshCredentials& credentials)
{
    const int result = ssh_userauth_password(state_->session, nullptr, credentials.password.constData());
    if (result == SSH_AUTH_SUCCESS) {
        return;
    }
    if (result == SSH_AUTH_ERROR) {
        throw AppException(QStringLiteral(u"認証中にエラーが発生しました: ") + libraryError());
    }
    throw AppException(QStringLiteral(u"パスワード認証が拒否されました (ユーザー: ") + username_ + QLatin1Char(')'));
}

void SshClient::authenticateWithKeys(const SshCredentials& credentials)
{
    std::vector<KeyHandle> keys;
    for (QByteArray& block : privateKeyBlocks(credentials.privateKey)) {
        ssh_key key = nullptr;
        const char* passphrase = credentials.passphrase.isEmpty() ? nullptr : credentials.passphrase.constData();
        const int result =
            ssh_pki_import_privkey_base64(block.constData(), passphrase, &refusePassphrasePrompt, nullptr, &key);
        wipe(block);
        if (result != SSH_OK || !key) {
            throw AppException(QStringLiteral(u"秘密鍵を読み込めませんでした (形式が正しくないか、"
                                              u"パスフレーズが一致しません)"));
        }
        keys.emplace_back(key);
    }
    for (const KeyHandle& key : keys) {
        const int result = ssh_userauth_publickey(state_->session, nullptr, key.get());
        if (result == SSH_AUTH_SUCCESS) {
            return;
        }
        if (result == SSH_AUTH_ERROR) {
            throw AppException(QStringLiteral(u"認証中にエラーが発生しました: ") + libraryError());
        }
    }
    throw AppException(QStringLiteral(u"公開鍵認証が拒否されました (ユーザー: ") + username_ + QLatin1Char(')'));
}

void SshClient::signalCommand(const char* name)
{
    if (state_->channel && ssh_channel_is_open(state_->channel)) {
        ssh_channel_request_send_signal(state_->channel, name);
    }
}

SshClient::CommandEnd SshClient::run(const QByteArray& command,
                                     const DataHandler& onData,
                                     const std::atomic<Ending>& ending,
                                     std::chrono::milliseconds grace)
{
    State& s = *state_;
    s.channel = ssh_channel_new(s.session);
    if (!s.channel) {
        throw AppException(QStringLiteral(u"コマンド用のチャネルを作成できませんでした: ") + libraryError());
    }
    s.callbacks = {};
    s.callbacks.userdata = &s;
    s.callbacks.channel_exit_status_function = &State::onExitStatus;
    s.callbacks.channel_close_function = &State::onClose;
    ssh_callbacks_init(&s.callbacks);
    ssh_set_channel_callbacks(s.channel, &s.callbacks);
    // Opening the channel and the exec request wait at most the connect limit each; the ending is
    // looked at between them and from then on every kPollInterval.
    if (ssh_channel_open_session(s.channel) != SSH_OK) {
        throw AppException(QStringLiteral(u"コマンド用のチャネルを開けませんでした: ") + libraryError());
    }
    if (ending != Ending::none) {
        return {std::nullopt, true};
    }
    if (ssh_channel_request_exec(s.channel, command.constData()) != SSH_OK) {
        throw AppException(QStringLiteral(u"コマンドの実行を要求できませんでした: ") + libraryError());
    }
    // We never send input: the end of it goes out at once, so a command that reads its input
    // (cat, read, a prompt) ends instead of waiting for the time limit.
    if (ssh_channel_send_eof(s.channel) != SSH_OK) {
        throw AppException(QStringLiteral(u"コマンドの入力を閉じられませんでした: ") + libraryError());
    }

    // Waiting goes through an event so that one wait wakes for anything the server sends (either
    // stream, the end of output, the exit status, the close) and still returns every
    // kPollInterval to look at the ending.
    SessionEvent event(s.session);
    if (!event.isReady()) {
        throw AppException(QStringLiteral(u"SSHの受信待ちを準備できませんでした"));
    }
    // Both streams are read in turn, a bounded amount each round: reading one to its end first
    // stalls a command that fills the other, and a flood on one must not hide the ending.
    constexpr int kReadsPerRound = 8;
    std::array<char, 32 * 1024> buffer{};
    CommandEnd end;
    // When the command was asked to end (TERM), and when it is ended for good if still there.
    bool terminating = false;
    std::chrono::steady_clock::time_point killAt;
    for (;;) {
        // We stop reading once the command has been told to go and the caller disconnects. libssh
        // reports no error for a connection we end ourselves, so the run ends as stopped, not
        // failed.
        const Ending asked = ending;
        if (asked == Ending::terminate && !terminating) {
            signalCommand("TERM");
            terminating = true;
            end.stopped = true;
            killAt = std::chrono::steady_clock::now() + grace;
        }
        if (asked == Ending::kill || (terminating && std::chrono::steady_clock::now() >= killAt)) {
            signalCommand("KILL");
            end.exitStatus = s.exitStatus;
            end.stopped = true;
            return end;
        }
        bool received = false;
        for (const int isError : {0, 1}) {
            for (int reads = 0; reads < kReadsPerRound; ++reads) {
                const int count = ssh_channel_read_nonblocking(
                    s.channel, buffer.data(), static_cast<uint32_t>(buffer.size()), isError);
                if (count > 0) {
                    onData(QByteArrayView(buffer.data(), count), isError != 0);
                    received = true;
                    continue;
                }
                if (count == 0 || count == SSH_EOF || count == SSH_AGAIN) {
                    break;
                }
                throw AppException(QStringLiteral(u"コマンドの出力を受信中にエラーが発生しました: ") + libraryError());
            }
        }
        const bool outputEnded = ssh_channel_is_eof(s.channel) != 0;
        if (outputEnded && (s.remoteClosed || ssh_channel_is_closed(s.channel))) {
            break;
        }
        if (!received) {
            if (!outputEnded && ssh_channel_is_closed(s.channel)) {
                throw AppException(QStringLiteral(u"コマンドの終了前に接続が閉じられました: ") + libraryError());
            }
            // During the grace the wait ends in time for the KILL.
            std::chrono::milliseconds wait = kPollInterval;
            if (terminating) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(killAt - std::chrono::steady_clock::now());
                wait = std::clamp(left, std::chrono::milliseconds(1), kPollInterval);
            }
            if (event.wait(wait) == SSH_ERROR && !ssh_is_connected(s.session)) {
                throw AppException(QStringLiteral(u"SSH接続が切断されました: ") + libraryError());
            }
        }
    }
    end.exitStatus = s.exitStatus;
    return end;
}

void SshClient::close()
{
    State& s = *state_;
    if (!s.session) {
        return;
    }
    // Disconnecting frees the channel as well; sending its close first would only add a wait on
    // a server that may be the reason we are leaving.
    if (ssh_is_connected(s.session)) {
        ssh_disconnect(s.session);
    }
    ssh_free(s.session);
    s.session = nullptr;
    s.channel = nullptr;
    s.exitStatus.reset();
    s.remoteClosed = false;
}
