/*
 * Builds the Linux recipe list in memory and hands out one shared, read-only copy of it. A single
 * function fills the list entry by entry, grouped by category, and the public accessor runs that
 * function once and keeps the result. Nothing here runs a command: the shell text is plain data,
 * and its exit status matters only later, when a task made from a recipe runs. The scripts
 * therefore take care over which command comes last and which status they exit with. The order of
 * the entries in the source is the order callers get.
 */
#include "data/preset_recipes.h"

using namespace Qt::StringLiterals;

namespace {

// Each add() call appends one entry, so moving a block changes the order callers see. The category
// values must match the keys in recipeCategories(), since recipeCategoryLabel() shows an unknown
// key as it is. Commands are raw strings delimited by "sh", so quotes and backslashes reach the
// shell unchanged, but a command must not contain a closing parenthesis followed directly by sh
// and a double quote. Designated initializers have to follow the declaration order of
// TaskRecipe::Fields; a field left out keeps its default.
QList<TaskRecipe> buildCatalogue()
{
    QList<TaskRecipe> recipes;
    // Matches the 49 add() calls below. It only avoids reallocation: the list still grows
    // correctly if an entry is added without changing it.
    recipes.reserve(49);
    // Takes the fields by value, so each braced list becomes a temporary whose strings can be
    // moved into the TaskRecipe instead of copied.
    const auto add = [&recipes](TaskRecipe::Fields fields) {
        recipes.append(TaskRecipe(std::move(fields)));
    };

    // ---- Developer housekeeping ----
    add({
        .title = u"Docker未使用リソースの掃除"_s,
        .description = u"作られてから30日以上たった停止中のDockerコンテナ、タグのないイメージ、使われていないネットワー"
                       u"クを削除します。"
                       u"Docker(docker.ioパッケージ)と、dockerグループへの参加が必要です。"_s,
        .category = u"developer"_s,
        .command = uR"sh(docker system prune -f --filter until=720h)sh"_s,
        .cronExpression = u"0 2 * * 0"_s,
        .tags = {u"Docker"_s, u"クリーンアップ"_s, u"ディスク解放"_s},
        .icon = u"cleaning_services"_s,
    });
    // An assignment takes the status of its command substitution, so "|| exit" ends the run with
    // docker's own error code when docker ps fails. With no running containers the -z test
    // succeeds and docker stop, which rejects an empty argument list, is not called. $ids is
    // unquoted on purpose: word splitting turns the lines into one argument per container.
    add({
        .title = u"全Dockerコンテナの停止"_s,
        .description = u"平日の夜に、実行中のDockerコンテナをすべて停止してメモリとCPUを解放します。"
                       u"Docker(docker.ioパッケージ)と、dockerグループへの参加が必要です。"_s,
        .category = u"developer"_s,
        .command = uR"sh(ids=$(docker ps -q) || exit; [ -z "$ids" ] || docker stop $ids)sh"_s,
        .cronExpression = u"0 22 * * 1-5"_s,
        .tags = {u"Docker"_s, u"停止"_s, u"後片付け"_s},
        .icon = u"stop_circle"_s,
    });
    add({
        .title = u"Gitリポジトリの最適化"_s,
        .description = u"プロジェクトのGitリポジトリでガベージコレクションを実行し、"
                       u"ばらばらのオブジェクトをまとめて容量と動作速度を改善します。"_s,
        .category = u"developer"_s,
        .command = uR"sh(git -C "$HOME/Projects/my-app" gc --quiet)sh"_s,
        .cronExpression = u"0 3 * * 6"_s,
        .tags = {u"Git"_s, u"最適化"_s, u"メンテナンス"_s},
        .icon = u"compress"_s,
    });
    add({
        .title = u"全プロジェクトのGitリモート一括フェッチ"_s,
        .description = u"Projectsフォルダ直下にあるすべてのGitリポジトリでリモートの最新情報を取得し、"
                       u"削除済みのリモートブランチ参照も整理します。"_s,
        .category = u"developer"_s,
        .command =
            uR"sh(cd "$HOME/Projects" || exit; status=0; for repo in */; do [ -d "$repo.git" ] || continue; echo "== ${repo%/}"; git -C "$repo" fetch --all --prune || status=1; done; exit $status)sh"_s,
        .cronExpression = u"0 9 * * 1-5"_s,
        .tags = {u"Git"_s, u"フェッチ"_s, u"同期"_s},
        .icon = u"sync"_s,
    });
    // %(HEAD) prints "*" before the checked-out branch and a space before the others. The sed step
    // keeps only lines that start with a space and strips it: " fix-a" becomes "fix-a", while
    // "*topic" is dropped. grep -x compares whole names, so "main" is kept out of the deletion but
    // "main-old" is not. xargs -r runs nothing on empty input, and -d, unlike -D, lets git refuse
    // a branch it does not consider merged.
    add({
        .title = u"マージ済みGitブランチのクリーンアップ"_s,
        .description = u"mainにマージ済みのローカルブランチを一括削除します。"
                       u"main・master・developと作業中のブランチは残します。"_s,
        .category = u"developer"_s,
        .command =
            uR"sh(cd "$HOME/Projects/my-app" && merged=$(git for-each-ref --merged=main --format='%(HEAD)%(refname:short)' refs/heads) && printf '%s\n' "$merged" | sed -n 's/^ //p' | grep -vxE 'main|master|develop' | xargs -r git branch -d)sh"_s,
        .cronExpression = u"0 18 * * 5"_s,
        .tags = {u"Git"_s, u"ブランチ"_s, u"整理"_s},
        .icon = u"call_merge"_s,
    });
    // Status --porcelain prints nothing for a clean tree and also lists untracked files, so any
    // output counts as uncommitted work. Unlike the fetch recipe, a git error here leaves the
    // whole script at once, because a repository that cannot be read must not pass as clean. The
    // closing test is the last command, so its result becomes the result of the run.
    add({
        .title = u"コミットし忘れたリポジトリの確認"_s,
        .description = u"Projectsフォルダ直下のGitリポジトリのうち、未コミットの変更が残っているものを一覧にします。"
                       u"1つでもあれば実行結果を失敗として知らせます。"_s,
        .category = u"developer"_s,
        .command =
            uR"sh(cd "$HOME/Projects" || exit; found=0; for repo in */; do [ -d "$repo.git" ] || continue; changes=$(git -C "$repo" status --porcelain) || exit; [ -z "$changes" ] || { echo "${repo%/}"; found=1; }; done; [ "$found" -eq 0 ])sh"_s,
        .cronExpression = u"0 18 * * 1-5"_s,
        .tags = {u"Git"_s, u"未コミット"_s, u"確認"_s},
        .icon = u"fact_check"_s,
    });
    // -prune keeps find from walking into a folder it has just handed to rm, where it could
    // otherwise trip over paths that have vanished.
    add({
        .title = u"Pythonの__pycache__フォルダ一括削除"_s,
        .description = u"Projectsフォルダ以下にたまったPythonのバイトコードキャッシュ(__pycache__)を削除します。"
                       u"ソースファイルには触れません。"_s,
        .category = u"developer"_s,
        .command = uR"sh(find "$HOME/Projects" -type d -name __pycache__ -prune -exec rm -rf {} +)sh"_s,
        .cronExpression = u"0 19 * * 5"_s,
        .tags = {u"Python"_s, u"キャッシュ"_s, u"ディスク解放"_s},
        .icon = u"layers_clear"_s,
    });
    // The first -exec works as a filter: du runs only for projects where "test -d" succeeds.
    // -mindepth 1 leaves out the Projects folder itself. -mtime drops fractions of a day, so +30
    // matches from 31 full days on, and it looks at the project folder's own timestamp. The
    // command only reports sizes and deletes nothing.
    add({
        .title = u"放置されたnode_modulesフォルダの探索"_s,
        .description = u"Projectsフォルダ直下で30日以上更新されていないプロジェクトのnode_modulesを探し、"
                       u"サイズ付きの削除候補一覧を実行ログに書き出します。"_s,
        .category = u"developer"_s,
        .command =
            uR"sh(find "$HOME/Projects" -mindepth 1 -maxdepth 1 -type d -mtime +30 -exec test -d {}/node_modules \; -exec du -sh {}/node_modules \;)sh"_s,
        .cronExpression = u"0 10 * * 1"_s,
        .tags = {u"node_modules"_s, u"ディスク容量"_s, u"調査"_s},
        .icon = u"manage_search"_s,
    });
    add({
        .title = u"npmキャッシュの検査と整理"_s,
        .description = u"npmのキャッシュを検査して壊れたデータと不要になったデータを取り除き、"
                       u"インストールエラーを防ぎます。Node.jsとnpm(npmパッケージ)が必要です。"_s,
        .category = u"developer"_s,
        .command = uR"sh(npm cache verify)sh"_s,
        .cronExpression = u"0 3 * * 0"_s,
        .tags = {u"npm"_s, u"キャッシュ"_s, u"メンテナンス"_s},
        .icon = u"delete_sweep"_s,
    });

    // ---- System maintenance ----
    add({
        .title = u"aptパッケージリストの更新"_s,
        .description =
            u"aptのパッケージリストを毎朝最新にし、更新やセキュリティ修正の確認が古い情報で行われないようにします。"
            u"root権限が必要です(rootで動かすか、rootで接続するSSH実行先を使ってください)。"_s,
        .category = u"system"_s,
        .command = uR"sh(apt-get update -qq)sh"_s,
        .cronExpression = u"0 6 * * *"_s,
        .tags = {u"apt"_s, u"パッケージ"_s, u"アップデート"_s},
        .icon = u"refresh"_s,
    });
    // In the output of apt-get -s, each package to be upgraded has a line starting with "Inst",
    // followed by its name, the installed version in brackets and the new version. "n + 0" turns
    // the unset counter into 0 when no line matched, so the summary still shows a number.
    add({
        .title = u"更新できるパッケージの一覧"_s,
        .description =
            u"aptで更新できるパッケージを、何も変更しないシミュレーションで調べて件数と一緒に実行ログへ書き出します。"_s,
        .category = u"system"_s,
        .command =
            uR"sh(list=$(apt-get -s upgrade) || exit; printf '%s\n' "$list" | awk '/^Inst / {n++; print $2, $3, $4} END {print n + 0 " 件の更新があります。"}')sh"_s,
        .cronExpression = u"0 9 * * 1"_s,
        .tags = {u"apt"_s, u"パッケージ"_s, u"確認"_s},
        .icon = u"system_update"_s,
    });
    // journalctl removes archived journal files, oldest first; the files currently being written
    // to are not touched.
    add({
        .title = u"systemdジャーナルの容量制限"_s,
        .description = u"systemdのジャーナル(ログ)を古いものから削除し、合計500MB以内に収めます。"
                       u"root権限が必要です。"_s,
        .category = u"system"_s,
        .command = uR"sh(journalctl --vacuum-size=500M)sh"_s,
        .cronExpression = u"0 4 * * 0"_s,
        .tags = {u"journald"_s, u"ログ"_s, u"ディスク解放"_s},
        .icon = u"receipt_long"_s,
    });
    // find evaluates its tests from left to right, so -delete has to stay last: placed earlier, it
    // would remove entries before their age or owner was checked. "${TMPDIR:-/tmp}" falls back to
    // /tmp when TMPDIR is empty as well as when it is unset.
    add({
        .title = u"一時フォルダの古いファイル削除"_s,
        .description = u"一時フォルダ(TMPDIR、なければ/tmp)の直下にある自分のファイルのうち、"
                       u"7日以上更新されていないものを削除します。"_s,
        .category = u"system"_s,
        .command = uR"sh(find "${TMPDIR:-/tmp}" -maxdepth 1 -type f -user "$(id -u)" -mtime +7 -delete)sh"_s,
        .cronExpression = u"0 12 * * 5"_s,
        .tags = {u"一時ファイル"_s, u"クリーンアップ"_s, u"ディスク解放"_s},
        .icon = u"auto_delete"_s,
    });
    // The desktop trash keeps each item as files/NAME plus a record info/NAME.trashinfo. The age
    // is read from the record, which is written when the item is trashed, while the item keeps its
    // old modification time. For info/a.txt.trashinfo, the two expansions give a.txt.trashinfo and
    // then files/a.txt, and both halves are removed together. "IFS= read -r" preserves spaces and
    // backslashes in names. A missing trash folder means there is nothing to do, hence exit 0.
    add({
        .title = u"ごみ箱の古いアイテムの削除"_s,
        .description = u"ごみ箱に入れてから30日以上たったファイルとフォルダを完全に削除します。"
                       u"最近捨てたものは残ります。"_s,
        .category = u"system"_s,
        .command =
            uR"sh(cd "${XDG_DATA_HOME:-$HOME/.local/share}/Trash" 2>/dev/null || exit 0; find info -name '*.trashinfo' -mtime +30 | while IFS= read -r info; do name=${info#info/}; rm -rf "files/${name%.trashinfo}" "$info"; done)sh"_s,
        .cronExpression = u"0 2 * * 0"_s,
        .tags = {u"ごみ箱"_s, u"ディスク解放"_s, u"デスクトップ"_s},
        .icon = u"delete_forever"_s,
    });
    // With "{} +" find passes many files to one gio call and returns a failure if that call fails;
    // with "\;" the failure would not show in find's exit status.
    add({
        .title = u"ダウンロードフォルダの古いファイル削除"_s,
        .description =
            u"ダウンロードフォルダ(~/Downloads)直下で30日以上更新されていないファイルを、ごみ箱へ移動します。"
            u"gio(libglib2.0-binパッケージ、GNOMEなどのデスクトップには入っています)を使います。"_s,
        .category = u"system"_s,
        .command = uR"sh(find "$HOME/Downloads" -maxdepth 1 -type f -mtime +30 -exec gio trash {} +)sh"_s,
        .cronExpression = u"0 3 * * 0"_s,
        .tags = {u"ダウンロード"_s, u"整理"_s, u"ディスク解放"_s},
        .icon = u"folder_delete"_s,
    });
    // Relies on access times. The usual relatime mount option refreshes them at most about once a
    // day, which is precise enough for a 30-day limit. Only files are removed, so emptied folders
    // stay behind.
    add({
        .title = u"キャッシュフォルダの使われていないファイル削除"_s,
        .description = u"ユーザーのキャッシュフォルダ(~/.cache)にある、30日以上読まれていないファイルを削除します。"
                       u"消えたキャッシュは必要になったときに作り直されます。"_s,
        .category = u"system"_s,
        .command = uR"sh(find "${XDG_CACHE_HOME:-$HOME/.cache}" -type f -atime +30 -delete)sh"_s,
        .cronExpression = u"0 3 1 * *"_s,
        .tags = {u"キャッシュ"_s, u"クリーンアップ"_s, u"ディスク解放"_s},
        .icon = u"cleaning_services"_s,
    });
    // The month name comes from the day before the first of this month: a run on 2025-03-01
    // computes 2025-02-28 and uses 2025-02. Starting from the first avoids the trouble of
    // subtracting a month from a 31st. "! -newermt" selects files modified no later than the start
    // of this month, so leftovers from earlier months go into the same folder. mv -n does not
    // overwrite, and -t names the target first because "{} +" must come at the end.
    add({
        .title = u"スクリーンショットの月次アーカイブ移動"_s,
        .description = u"スクリーンショットフォルダ(~/Pictures/Screenshots)にある先月以前の画像を、"
                       u"月ごとのアーカイブフォルダ(Archive/yyyy-mm)へ移動して整理します。"_s,
        .category = u"system"_s,
        .command =
            uR"sh(cd "$HOME/Pictures/Screenshots" || exit; month=$(date -d "$(date +%Y-%m-01) -1 day" +%Y-%m); mkdir -p "Archive/$month" && find . -maxdepth 1 -type f ! -newermt "$(date +%Y-%m-01)" -exec mv -n -t "Archive/$month" {} +)sh"_s,
        .cronExpression = u"0 9 1 * *"_s,
        .tags = {u"スクリーンショット"_s, u"アーカイブ"_s, u"整理"_s},
        .icon = u"photo_library"_s,
    });

    // ---- Backups ----
    add({
        .title = u"Documentsフォルダの日付付きアーカイブ"_s,
        .description = u"Documentsフォルダをtar.gzに固めて、日付入りのファイル名で~/Backupsに保存します。"_s,
        .category = u"backup"_s,
        .command =
            uR"sh(mkdir -p "$HOME/Backups" && tar -czf "$HOME/Backups/documents-$(date +%Y%m%d).tar.gz" -C "$HOME" Documents)sh"_s,
        .cronExpression = u"0 2 * * *"_s,
        .tags = {u"tar"_s, u"バックアップ"_s, u"アーカイブ"_s},
        .icon = u"backup"_s,
    });
    // The names carry the date as yyyymmdd, so a reverse text sort puts the newest first. "tail -n
    // +8" starts at the eighth line: of 10 archives, 7 stay and 3 are deleted. Without any archive
    // the glob stays literal as a single line, which tail drops. The schedule runs half an hour
    // after the recipe that writes these archives.
    add({
        .title = u"古いバックアップの世代管理"_s,
        .description =
            u"~/Backupsにある日付付きのDocumentsアーカイブを新しい7世代だけ残し、それより古いものを削除します。"_s,
        .category = u"backup"_s,
        .command =
            uR"sh(cd "$HOME/Backups" || exit; printf '%s\n' documents-*.tar.gz | sort -r | tail -n +8 | xargs -r rm -f --)sh"_s,
        .cronExpression = u"30 2 * * *"_s,
        .tags = {u"バックアップ"_s, u"世代管理"_s, u"ローテーション"_s},
        .icon = u"history"_s,
    });
    // The folder test stops the run with a clear message before rsync starts. The trailing slash
    // on the source copies the contents of Documents, not a second Documents level. There is no
    // --delete, so files removed at home remain on the drive.
    add({
        .title = u"外付けドライブへのrsyncバックアップ"_s,
        .description = u"Documentsフォルダの変更分だけを、外付けドライブ(/media/ユーザー名/BACKUP)へrsyncで写します。"
                       u"ドライブがつながっていなければ何も書かずに失敗します(rsyncパッケージが必要です)。"_s,
        .category = u"backup"_s,
        .command =
            uR"sh(dest="/media/$(id -un)/BACKUP"; [ -d "$dest" ] || { echo "$dest が見つかりません。ドライブを接続してください。" >&2; exit 1; }; rsync -a "$HOME/Documents/" "$dest/Documents/")sh"_s,
        .cronExpression = u"0 21 * * *"_s,
        .tags = {u"rsync"_s, u"バックアップ"_s, u"外付けドライブ"_s},
        .icon = u"save"_s,
    });
    // Files unchanged since the snapshot behind "latest" become hard links to it; on the first run
    // there is no such link and everything is copied. The && chain moves "latest" only after rsync
    // succeeds, so an incomplete copy is not used as the next base. ln needs -n, or it would
    // follow the old link and create the new one inside the previous snapshot. Editing a file in
    // place in one snapshot changes it in all snapshots that share it.
    add({
        .title = u"rsyncによるスナップショットバックアップ"_s,
        .description =
            u"Documentsフォルダを日時付きのスナップショットとして~/Backups/snapshotsに保存します。"
            u"変わっていないファイルは前回とハードリンクで共有するので容量を取りません(rsyncパッケージが必要です)。"_s,
        .category = u"backup"_s,
        .command =
            uR"sh(dest="$HOME/Backups/snapshots"; new="$dest/$(date +%Y%m%d-%H%M)"; mkdir -p "$dest" && rsync -a --link-dest="$dest/latest" "$HOME/Documents/" "$new/" && ln -sfn "$new" "$dest/latest")sh"_s,
        .cronExpression = u"0 3 * * *"_s,
        .tags = {u"rsync"_s, u"スナップショット"_s, u"バックアップ"_s},
        .icon = u"backup_table"_s,
    });
    // The check for changes comes first because git commit fails when there is nothing to commit,
    // which would mark a quiet day as a failed run. The push follows in the same && chain, so it
    // happens only after a successful commit.
    add({
        .title = u"dotfilesの自動Gitバックアップ"_s,
        .description = u"dotfilesリポジトリに変更があれば自動でコミットし、"
                       u"リモートへプッシュして設定ファイルをバックアップします。"_s,
        .category = u"backup"_s,
        .command =
            uR"sh(cd "$HOME/dotfiles" || exit; changes=$(git status --porcelain) || exit; [ -z "$changes" ] || { git add -A && git commit -qm "auto backup $(date '+%Y-%m-%d %H:%M')" && git push -q; })sh"_s,
        .cronExpression = u"0 20 * * 1-5"_s,
        .tags = {u"dotfiles"_s, u"Git"_s, u"バックアップ"_s},
        .icon = u"source"_s,
    });
    // umask must come before mkdir and tar: new folders then get mode 700 and the archive 600 from
    // the moment they are created, with no later chmod. It does not change a folder that already
    // exists. -C stores the paths relative to the home folder, as .ssh/...
    add({
        .title = u"SSH鍵・設定の圧縮バックアップ"_s,
        .description = u".sshフォルダ(秘密鍵・config・known_hosts)を自分だけが読める日付付きのtar.gzにして~/Backups/"
                       u"sshに保存します。"
                       u"暗号化はされないので、外へ持ち出すときは暗号化したドライブを使ってください。"_s,
        .category = u"backup"_s,
        .command =
            uR"sh(umask 077; mkdir -p "$HOME/Backups/ssh" && tar -czf "$HOME/Backups/ssh/ssh-$(date +%Y%m%d).tar.gz" -C "$HOME" .ssh)sh"_s,
        .cronExpression = u"0 21 * * 5"_s,
        .tags = {u"SSH"_s, u"秘密鍵"_s, u"バックアップ"_s},
        .icon = u"vpn_key"_s,
    });

    // ---- Security checks ----
    add({
        .title = u"SSHログイン失敗の確認"_s,
        .description =
            u"過去24時間のSSHログインの失敗をジャーナルから数え、1件でもあれば実行結果を失敗として知らせます。"
            u"admかsystemd-journalグループのユーザー、またはrootで実行してください。"_s,
        .category = u"security"_s,
        .command =
            uR"sh(log=$(journalctl -q --since '24 hours ago' -u ssh) || exit; n=$(printf '%s\n' "$log" | grep -cE 'Failed password|Invalid user'); echo "過去24時間のSSHログイン失敗: $n 件"; [ "$n" -eq 0 ])sh"_s,
        .cronExpression = u"0 8 * * *"_s,
        .tags = {u"SSH"_s, u"ログイン"_s, u"監査"_s},
        .icon = u"gpp_maybe"_s,
    });
    add({
        .title = u"待ち受けポートの一覧"_s,
        .description =
            u"待ち受け状態のTCP・UDPポートを6時間ごとに実行ログへ書き出し、身に覚えのないポートを見つけやすくします。"
            u"使っているプロセス名は、root以外では自分のプロセスの分だけ表示されます。"_s,
        .category = u"security"_s,
        .command = uR"sh(ss -tulpn)sh"_s,
        .cronExpression = u"0 */6 * * *"_s,
        .tags = {u"ポート"_s, u"ネットワーク"_s, u"セキュリティ"_s},
        .icon = u"lan"_s,
    });
    // The list is reduced to protocol and local address, and sort -u makes it independent of order
    // and repeats, so only real differences show. NF skips the blank line printf emits for an
    // empty list. The first run copies the new list as its own baseline and so succeeds. diff's
    // status is saved before mv overwrites $?. The baseline is replaced on each completed run, so
    // a change is reported once, not every half hour.
    add({
        .title = u"待ち受けポートの変化の検出"_s,
        .description =
            u"待ち受けポートの一覧を前回の実行と比べ、増えたり減ったりしていれば差分を書き出して失敗として知らせます。"
            u"前回の一覧は~/.local/stateに保存します。"_s,
        .category = u"security"_s,
        .command =
            uR"sh(f="$HOME/.local/state/listening-ports.txt"; ports=$(ss -Htuln) || exit; mkdir -p "${f%/*}" || exit; printf '%s\n' "$ports" | awk 'NF {print $1, $5}' | sort -u > "$f.new"; [ -f "$f" ] || cp "$f.new" "$f"; diff "$f" "$f.new"; changed=$?; mv "$f.new" "$f"; exit $changed)sh"_s,
        .cronExpression = u"*/30 * * * *"_s,
        .tags = {u"ポート"_s, u"変更検知"_s, u"セキュリティ"_s},
        .icon = u"difference"_s,
    });
    // Security updates are recognised by "security" in the archive name on the Inst line, in any
    // letter case. awk is last in the pipe, so its exit value decides the run: "n > 0" is 1 with
    // pending updates and 0 without.
    add({
        .title = u"保留中のセキュリティ更新の確認"_s,
        .description =
            u"DebianやUbuntuのセキュリティ更新のうち、まだ適用されていないものをaptのシミュレーションで一覧にします。"
            u"1件でもあれば実行結果を失敗として知らせます。"_s,
        .category = u"security"_s,
        .command =
            uR"sh(list=$(apt-get -s upgrade) || exit; printf '%s\n' "$list" | awk '/^Inst / && tolower($0) ~ /security/ {n++; print $2} END {print "保留中のセキュリティ更新: " n + 0 " 件"; exit (n > 0)}')sh"_s,
        .cronExpression = u"0 9 * * *"_s,
        .tags = {u"apt"_s, u"セキュリティ更新"_s, u"脆弱性"_s},
        .icon = u"security"_s,
    });
    // "-perm /077" matches when any group or other bit is set: mode 640 is reported, 600 is not.
    // Only names starting with id_ are examined, and .pub files are left out because public keys
    // are meant to be readable. Without a .ssh folder there is nothing to check and the run
    // succeeds.
    add({
        .title = u"SSH秘密鍵のパーミッション確認"_s,
        .description = u"~/.sshにある秘密鍵のうち、自分以外のユーザーにも読み書きできるものを探します。"
                       u"見つかった場合は一覧を書き出して実行結果を失敗として知らせます。"_s,
        .category = u"security"_s,
        .command =
            uR"sh([ -d "$HOME/.ssh" ] || exit 0; bad=$(find "$HOME/.ssh" -type f -name 'id_*' ! -name '*.pub' -perm /077) || exit; [ -z "$bad" ] || { echo "他のユーザーにも開ける秘密鍵があります (chmod 600 で直せます):"; echo "$bad"; exit 1; })sh"_s,
        .cronExpression = u"0 9 * * 1"_s,
        .tags = {u"SSH"_s, u"パーミッション"_s, u"監査"_s},
        .icon = u"key"_s,
    });
    // "-perm -0002" requires the write bit for others: 777 matches, 775 does not. Limiting the
    // types leaves out symbolic links, whose mode on Linux is always 777. Find's own status is
    // ignored here, since a single unreadable folder makes it nonzero; -xdev stays on the file
    // system of the home folder.
    add({
        .title = u"誰でも書き込めるファイルの検出"_s,
        .description = u"ホームフォルダの中で、ほかのすべてのユーザーが書き込めるファイルとフォルダを探します。"
                       u"見つかった場合は一覧を書き出して実行結果を失敗として知らせます。"_s,
        .category = u"security"_s,
        .command =
            uR"sh(bad=$(find "$HOME" -xdev \( -type f -o -type d \) -perm -0002 2>/dev/null); [ -z "$bad" ] || { echo "誰でも書き込めるファイル・フォルダがあります:"; echo "$bad"; exit 1; })sh"_s,
        .cronExpression = u"0 10 * * 1"_s,
        .tags = {u"パーミッション"_s, u"ホームフォルダ"_s, u"監査"_s},
        .icon = u"lock_open"_s,
    });
    // 2592000 seconds is 30 × 86400, or 30 days. openssl exits with 1 when the certificate expires
    // within that time, and -enddate puts the date in the log in either case. A missing file fails
    // the run too.
    add({
        .title = u"サーバー証明書の有効期限チェック"_s,
        .description =
            u"証明書ファイル(~/certs/server.crt)の有効期限が30日以内に切れる場合に、実行結果を失敗として知らせます。"
            u"opensslコマンド(opensslパッケージ)を使います。"_s,
        .category = u"security"_s,
        .command = uR"sh(openssl x509 -checkend 2592000 -noout -enddate -in "$HOME/certs/server.crt")sh"_s,
        .cronExpression = u"0 9 * * *"_s,
        .tags = {u"証明書"_s, u"TLS"_s, u"有効期限"_s},
        .icon = u"verified_user"_s,
    });

    // ---- Resource monitoring ----
    // A threshold is the first word of its command (limit=N), where the user finds and changes it.
    add({
        .title = u"ディスク使用率のしきい値監視"_s,
        .description =
            u"ホームフォルダのあるディスクの使用率を記録し、90%以上になったら実行結果を失敗として知らせます。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"sh(limit=90; use=$(df -P "$HOME" | awk 'NR == 2 {print $5 + 0}'); echo "ディスク使用率: ${use}% (上限 ${limit}%)"; [ "$use" -lt "$limit" ])sh"_s,
        .cronExpression = u"*/30 * * * *"_s,
        .tags = {u"ディスク"_s, u"使用率"_s, u"しきい値"_s},
        .icon = u"storage"_s,
    });
    // With MemTotal 16000000 and MemAvailable 4000000 the result is 12000000 × 100 / 16000000 =
    // 75. int() cuts the fraction, so 89.9 counts as 89 and passes, while 90 fails the run because
    // the test is a strict "less than".
    add({
        .title = u"メモリ使用率のしきい値監視"_s,
        .description = u"使用中のメモリの割合(キャッシュなど解放できる分を除く)を記録し、"
                       u"90%以上になったら実行結果を失敗として知らせます。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"sh(limit=90; use=$(awk '/^MemTotal:/ {t = $2} /^MemAvailable:/ {a = $2} END {print int((t - a) * 100 / t)}' /proc/meminfo); echo "メモリ使用率: ${use}% (上限 ${limit}%)"; [ "$use" -lt "$limit" ])sh"_s,
        .cronExpression = u"*/10 * * * *"_s,
        .tags = {u"メモリ"_s, u"使用率"_s, u"しきい値"_s},
        .icon = u"memory"_s,
    });
    // Here limit is a factor per core, not a percentage: with 8 cores the bound is 16, and a load
    // of exactly 16 already fails. The comparison is done in awk because the shell's test handles
    // only whole numbers.
    add({
        .title = u"ロードアベレージのしきい値監視"_s,
        .description =
            u"1分間のロードアベレージを記録し、CPUコア数の2倍以上になったら実行結果を失敗として知らせます。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"sh(limit=2; awk -v limit="$limit" -v cores="$(nproc)" '{printf "ロードアベレージ: %s (上限 %s)\n", $1, limit * cores; exit ($1 >= limit * cores)}' /proc/loadavg)sh"_s,
        .cronExpression = u"*/15 * * * *"_s,
        .tags = {u"CPU"_s, u"負荷"_s, u"しきい値"_s},
        .icon = u"speed"_s,
    });
    // 11 lines are the header plus ten processes. The pcpu figure of ps is CPU time divided by the
    // time the process has been running, so a long-lived process with a short burst ranks lower
    // than its momentary load suggests.
    add({
        .title = u"CPU高負荷プロセスのトップ10ロギング"_s,
        .description = u"15分ごとにCPU使用率の高い上位10プロセスを実行ログに記録し、"
                       u"動作が重くなった原因を後から追えるようにします。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"sh(list=$(ps -eo pid,user,pcpu,pmem,etime,comm --sort=-pcpu) || exit; printf '%s\n' "$list" | head -n 11)sh"_s,
        .cronExpression = u"*/15 * * * *"_s,
        .tags = {u"CPU"_s, u"プロセス"_s, u"モニタリング"_s},
        .icon = u"monitor"_s,
    });
    // ps gives rss in units of 1024 bytes, so 2 × 1024 × 1024 = 2097152 is the 2 GB line. "NR ==
    // 1" keeps the header. The run succeeds whether or not a process is found: this recipe
    // records, it does not alert.
    add({
        .title = u"メモリ2GB超えプロセスの記録"_s,
        .description = u"物理メモリを2GBより多く使っているプロセスを10分ごとに探し、"
                       u"プロセス名と使用量(KB)を実行ログに記録します。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"sh(list=$(ps -eo pid,user,rss,comm --sort=-rss) || exit; printf '%s\n' "$list" | awk 'NR == 1 || $3 > 2097152')sh"_s,
        .cronExpression = u"*/10 * * * *"_s,
        .tags = {u"メモリ"_s, u"プロセス"_s, u"モニタリング"_s},
        .icon = u"data_usage"_s,
    });
    // The total for the home folder itself is the largest figure and takes the first line, so 11
    // lines leave ten folders. sort needs -h to rank sizes such as 900M and 2G correctly.
    add({
        .title = u"ホームフォルダの容量上位の調査"_s,
        .description = u"ホームフォルダ直下のフォルダを使用量の多い順に並べ、上位10件を実行ログに書き出します。"_s,
        .category = u"monitoring"_s,
        .command = uR"sh(du -xhd1 "$HOME" 2>/dev/null | sort -rh | head -n 11)sh"_s,
        .cronExpression = u"0 10 * * 1"_s,
        .tags = {u"ディスク容量"_s, u"フォルダ"_s, u"調査"_s},
        .icon = u"pie_chart"_s,
    });
    // find rounds sizes up to whole units before comparing, so +1G means above 1 GiB: exactly 1
    // GiB counts as 1 and is skipped, one byte more counts as 2 and matches. With no match, ls is
    // not started at all.
    add({
        .title = u"1GBを超える巨大ファイルの探索"_s,
        .description = u"ホームフォルダの中から1GBを超えるファイルを探し、サイズと更新日時を実行ログに書き出します。"_s,
        .category = u"monitoring"_s,
        .command = uR"sh(find "$HOME" -xdev -type f -size +1G -exec ls -lh {} +)sh"_s,
        .cronExpression = u"0 10 * * 1"_s,
        .tags = {u"ディスク容量"_s, u"ファイル"_s, u"調査"_s},
        .icon = u"search"_s,
    });
    add({
        .title = u"systemdジャーナルの使用量の記録"_s,
        .description = u"systemdのジャーナル(ログ)がディスクをどれだけ使っているかを実行ログに記録します。"
                       u"root以外では自分のジャーナルの分だけが数えられます。"_s,
        .category = u"monitoring"_s,
        .command = uR"sh(journalctl --disk-usage)sh"_s,
        .cronExpression = u"0 9 * * 1"_s,
        .tags = {u"journald"_s, u"ログ"_s, u"ディスク容量"_s},
        .icon = u"receipt_long"_s,
    });

    // ---- Office automation ----
    add({
        .title = u"日次Markdownノートの自動生成"_s,
        .description =
            u"今日の日付のMarkdownノートを、見出しとタスク欄のテンプレート付きで~/Documents/Notesに作成します。"
            u"既にある場合は何もしません。"_s,
        .category = u"productivity"_s,
        .command =
            uR"sh(dir="$HOME/Documents/Notes"; today=$(date +%Y-%m-%d); mkdir -p "$dir" && { [ -e "$dir/$today.md" ] || printf '# %s\n\n## 今日のタスク\n- [ ] \n\n## メモ\n' "$today" > "$dir/$today.md"; })sh"_s,
        .cronExpression = u"0 8 * * 1-5"_s,
        .tags = {u"Markdown"_s, u"ノート"_s, u"日報"_s},
        .icon = u"edit_note"_s,
    });
    // "*.*" passes over hidden files and names without a dot, and the -f test skips folders and an
    // unmatched pattern. "${f##*.}" takes the text after the last dot, then tr lowers it:
    // Report.PDF goes to Sorted/pdf/Report.PDF, and a.tar.gz to Sorted/gz. "--" lets mv handle
    // names that begin with a dash.
    add({
        .title = u"Documents直下ファイルの拡張子別仕分け"_s,
        .description = u"Documentsフォルダ直下に散らばったファイルを、拡張子ごとのフォルダ(Sorted/pdf、Sorted/"
                       u"xlsxなど)へ移動します。"
                       u"同じ名前のファイルが移動先にあるときは上書きせずに残します。"_s,
        .category = u"productivity"_s,
        .command =
            uR"sh(cd "$HOME/Documents" || exit; for f in *.*; do [ -f "$f" ] || continue; ext=$(printf '%s' "${f##*.}" | tr '[:upper:]' '[:lower:]'); mkdir -p "Sorted/$ext" && { [ -e "Sorted/$ext/$f" ] || mv -- "$f" "Sorted/$ext/"; }; done)sh"_s,
        .cronExpression = u"0 18 * * 5"_s,
        .tags = {u"整理"_s, u"ファイル"_s, u"自動分類"_s},
        .icon = u"drive_file_move"_s,
    });
    // setsid -f starts each application in a session of its own, so it outlives the shell, and the
    // redirection keeps it from holding the run's output open. The final "exit 0" is needed
    // because a missing last application would otherwise make the run fail.
    add({
        .title = u"朝の作業アプリ一括起動"_s,
        .description = u"平日の始業時刻にFirefox・Thunderbird・VSCodeをまとめて起動します。"
                       u"入っていないアプリは飛ばし、起動したアプリはタスクの終了後も開いたままです。"_s,
        .category = u"productivity"_s,
        .command =
            uR"sh(for app in firefox thunderbird code; do command -v "$app" >/dev/null && setsid -f "$app" >/dev/null 2>&1; done; exit 0)sh"_s,
        .cronExpression = u"0 9 * * 1-5"_s,
        .tags = {u"起動"_s, u"アプリ"_s, u"自動化"_s},
        .icon = u"rocket_launch"_s,
    });
    // pgrep -x matches the pattern against the whole process name, so only firefox and firefox-esr
    // count as running. The wildcard stands outside the quotes so that it expands to each profile,
    // and rm -f accepts it silently when no profile matches.
    add({
        .title = u"Firefoxのキャッシュのクリーン"_s,
        .description = u"Firefoxが起動していないときに、全プロファイルのキャッシュ(~/.cache/"
                       u"mozilla)を削除してディスク容量を空けます。"
                       u"閲覧履歴やログイン情報は消えません。"_s,
        .category = u"productivity"_s,
        .command =
            uR"sh(if pgrep -x 'firefox(-esr)?' >/dev/null; then echo 'Firefoxが起動中のためスキップしました。'; else rm -rf "$HOME"/.cache/mozilla/firefox/*/cache2; fi)sh"_s,
        .cronExpression = u"0 21 * * 5"_s,
        .tags = {u"Firefox"_s, u"キャッシュ"_s, u"ブラウザ"_s},
        .icon = u"cached"_s,
    });
    // The one-week window fits the weekly Friday schedule. The && keeps git log from running in
    // another folder when the project folder cannot be entered.
    add({
        .title = u"今週の自分のコミットの振り返り"_s,
        .description =
            u"プロジェクトのGitリポジトリから、この1週間に自分がしたコミットを一覧にして実行ログに書き出します。"
            u"週報を書くときの材料になります。"_s,
        .category = u"productivity"_s,
        .command =
            uR"sh(cd "$HOME/Projects/my-app" && git log --since='1 week ago' --author="$(git config user.email)" --date=short --format='%ad %s')sh"_s,
        .cronExpression = u"0 17 * * 5"_s,
        .tags = {u"Git"_s, u"週報"_s, u"振り返り"_s},
        .icon = u"history_edu"_s,
    });

    // ---- Reminders ----
    // Desktop notifications go through notify-send, which needs the desktop's notification service
    // (any desktop session has one).
    add({
        .title = u"ストレージ残量逼迫のアラート通知"_s,
        .description = u"ホームフォルダのあるディスクの空きが10GBを下回ると、デスクトップ通知で知らせます。"
                       u"notify-send(libnotify-binパッケージ)を使います。"_s,
        .category = u"notification"_s,
        .command =
            uR"sh(limit=10; avail=$(df -P -BG "$HOME" | awk 'NR == 2 {print $4 + 0}'); [ "$avail" -ge "$limit" ] || notify-send -u critical 'ストレージ残量アラート' "ホームフォルダのディスクの空きが残り ${avail} GBです。不要なファイルを整理してください。")sh"_s,
        .cronExpression = u"*/30 * * * *"_s,
        .tags = {u"ストレージ"_s, u"空き容量"_s, u"アラート"_s},
        .icon = u"warning"_s,
    });
    // The hour range includes both ends, so this gives ten notifications a day, from 10:00 to
    // 19:00.
    add({
        .title = u"エンジニア用・姿勢改善通知"_s,
        .description = u"平日の勤務時間中、1時間ごとに姿勢を正して目を休めるよう促すデスクトップ通知を出します。"
                       u"notify-send(libnotify-binパッケージ)を使います。"_s,
        .category = u"notification"_s,
        .command = uR"sh(notify-send '健康管理リマインダー' '深呼吸をして背筋を伸ばし、目を休めましょう。')sh"_s,
        .cronExpression = u"0 10-19 * * 1-5"_s,
        .tags = {u"健康"_s, u"リマインダー"_s, u"休憩"_s},
        .icon = u"accessibility_new"_s,
    });
    // Porcelain status prints one line per changed path, so wc -l gives the count. The
    // notification is sent even when the count is 0, since it also prompts for the next day's
    // planning.
    add({
        .title = u"終業前のコミット・タスク棚卸し通知"_s,
        .description = u"終業前に、プロジェクトの未コミットの変更件数を添えて、コミット・プッシュと明日のタスク整理を促"
                       u"す通知を出します。"
                       u"notify-send(libnotify-binパッケージ)を使います。"_s,
        .category = u"notification"_s,
        .command =
            uR"sh(changes=$(git -C "$HOME/Projects/my-app" status --porcelain | wc -l); notify-send '終業前リマインダー' "作業内容をコミット・プッシュし、明日のタスクを整理しましょう。未コミットの変更: ${changes} 件")sh"_s,
        .cronExpression = u"30 17 * * 1-5"_s,
        .tags = {u"終業"_s, u"Git"_s, u"棚卸し"_s},
        .icon = u"task_alt"_s,
    });
    // The first field of /proc/uptime is the uptime in seconds. Division by 86400 is cut to whole
    // days: 600000 seconds gives 6 and stays quiet, 604800 gives 7 and notifies. Below the limit
    // the test itself succeeds, so the run does too.
    add({
        .title = u"長時間連続稼働マシンの再起動推奨通知"_s,
        .description =
            u"前回の起動から7日以上たっていると、更新の適用と動作の安定のために再起動を勧める通知を出します。"
            u"notify-send(libnotify-binパッケージ)を使います。"_s,
        .category = u"notification"_s,
        .command =
            uR"sh(limit=7; days=$(awk '{print int($1 / 86400)}' /proc/uptime); [ "$days" -lt "$limit" ] || notify-send '再起動のおすすめ' "PCが ${days} 日間再起動されていません。再起動をおすすめします。")sh"_s,
        .cronExpression = u"0 10 * * 1-5"_s,
        .tags = {u"再起動"_s, u"稼働時間"_s, u"メンテナンス"_s},
        .icon = u"restart_alt"_s,
    });
    // The only entry that sets scheduleType; it comes with an empty cron expression because a
    // single run has no repeating pattern.
    add({
        .title = u"一度だけのリマインダー通知"_s,
        .description = u"指定した日時に一度だけ、重要度の高いデスクトップ通知で予定を知らせます。"
                       u"文面はコマンドの中で書き換えてください(notify-send、libnotify-binパッケージを使います)。"_s,
        .category = u"notification"_s,
        .command = uR"sh(notify-send -u critical 'リマインダー' '予定の時間です。')sh"_s,
        .scheduleType = ScheduleType::once,
        .cronExpression = QString(), // the user picks the run time
        .tags = {u"リマインダー"_s, u"予定"_s, u"一回限り"_s},
        .icon = u"alarm"_s,
    });
    // Without a battery the BAT* pattern stays literal, the -r test skips it and the run succeeds
    // silently, as on a desktop PC. Each battery is judged on its own, and both conditions must
    // hold: 19% while discharging notifies, 20% or a connected charger does not. The notification
    // repeats every ten minutes for as long as they hold.
    add({
        .title = u"バッテリー残量20%未満時の給電催促通知"_s,
        .description =
            u"ノートPCのバッテリー残量が20%を下回って放電しているときに、電源アダプターの接続を促す通知を出します。"
            u"notify-send(libnotify-binパッケージ)を使います。"_s,
        .category = u"notification"_s,
        .command =
            uR"sh(limit=20; for bat in /sys/class/power_supply/BAT*; do [ -r "$bat/capacity" ] || continue; level=$(cat "$bat/capacity"); if [ "$(cat "$bat/status")" = Discharging ] && [ "$level" -lt "$limit" ]; then notify-send -u critical '給電リマインダー' "バッテリー残量が ${level}% です。電源アダプターを接続してください。"; fi; done)sh"_s,
        .cronExpression = u"*/10 * * * *"_s,
        .tags = {u"バッテリー"_s, u"充電"_s, u"アラート"_s},
        .icon = u"battery_alert"_s,
    });

    return recipes;
}

} // namespace

const QList<TaskRecipe>& presetRecipesLinux()
{
    // The language guarantees that this static is initialised once even if several threads make
    // the first call together; the others wait. Callers share this one object by reference, so no
    // copy is made and the reference stays valid until static objects are destroyed at exit.
    static const QList<TaskRecipe> catalogue = buildCatalogue();
    return catalogue;
}
