/*
 * Supplies ready-made scheduled-task recipes for Windows, selects the recipe list for an OS family
 * and draws a random handful as recommendations. Each recipe is plain data (Japanese texts, a
 * command line, a schedule, tags and an icon name), and nothing here runs a command. The Windows
 * list is assembled once, on first request, and every later request gets a reference to that same
 * read-only list. The random pick knows nothing about platforms: it works on whichever catalogue
 * it is handed, and the caller also supplies the random generator.
 */
#include "data/preset_recipes.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Builds the list from scratch on each call, in the order of the add calls below. Commands are raw
// strings with the delimiter cmd, because many contain quotes and backslashes, and some contain a
// closing parenthesis followed by a quote, which would end an undelimited raw string early. Titles
// and descriptions are ordinary literals, so a backslash there must be doubled. Schedules use five
// cron fields: minute, hour, day of month, month, weekday. For example, "0 2 * * 0" means Sundays
// at 02:00.
QList<TaskRecipe> buildCatalogue()
{
    QList<TaskRecipe> recipes;
    // Matches the 55 entries below, numbered through the section headings. It only avoids
    // regrowing the list while it fills, so a stale number would cost a reallocation and not lose
    // a recipe.
    recipes.reserve(55);
    // Takes the fields by value, so each entry can be written as a braced list of named members,
    // and then moves them into the recipe. Designated initializers must follow the declaration
    // order of Fields, which is why scheduleType, where given, stands between command and
    // cronExpression. A member left out of an entry keeps its default.
    const auto add = [&recipes](TaskRecipe::Fields fields) {
        recipes.append(TaskRecipe(std::move(fields)));
    };

    // ---- Developer housekeeping (1-10) ----
    add({
        .title = u"Docker未使用リソースの掃除"_s,
        .description = u"ディスク残量を圧迫する未使用のDockerコンテナ、イメージ、"
                       u"ボリュームを一括で削除してクリーンアップします。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(docker system prune -a --volumes -f)cmd"_s,
        .cronExpression = u"0 2 * * 0"_s,
        .tags = {u"Docker"_s, u"クリーンアップ"_s, u"ディスク解放"_s},
        .icon = u"cleaning_services"_s,
    });
    // The if test matters because docker stop reports an error when it gets no container ids. With
    // nothing running, docker ps -q prints nothing, the condition is false and the run ends
    // quietly. The schedule is 22:00, Monday to Friday.
    add({
        .title = u"全Dockerコンテナの停止"_s,
        .description = u"平日の終業時刻に、実行中のDockerコンテナをすべて停止してメモリとCPUを解放します。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(powershell -Command "if ($(docker ps -q)) { docker stop $(docker ps -q) }")cmd"_s,
        .cronExpression = u"0 22 * * 1-5"_s,
        .tags = {u"Docker"_s, u"停止"_s, u"後片付け"_s},
        .icon = u"stop_circle"_s,
    });
    // --prune=now drops unreachable objects at once, whatever their age, while a plain git gc
    // leaves recent ones for a grace period of two weeks. Objects still reachable from a branch, a
    // tag or the reflog stay. The folder my-app is an example path that other recipes here use
    // too.
    add({
        .title = u"Gitリポジトリの最適化"_s,
        .description = u"プロジェクトのGitリポジトリでガベージコレクションを実行し、"
                       u"不要になったオブジェクトを整理して容量と動作速度を改善します。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(powershell -Command "git -C $HOME\Projects\my-app gc --prune=now")cmd"_s,
        .cronExpression = u"0 3 * * 6"_s,
        .tags = {u"Git"_s, u"最適化"_s, u"メンテナンス"_s},
        .icon = u"compress"_s,
    });
    // npm refuses to clean its cache without --force, so the flag is required here and is not just
    // there to silence a prompt.
    add({
        .title = u"npm キャッシュのクリーンアップ"_s,
        .description = u"npmのキャッシュフォルダを強制的に削除し、"
                       u"破損したキャッシュによるインストールエラーを防ぎつつディスク容量を空けます。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(npm cache clean --force)cmd"_s,
        .cronExpression = u"0 3 * * 0"_s,
        .tags = {u"npm"_s, u"キャッシュ"_s, u"ディスク解放"_s},
        .icon = u"delete_sweep"_s,
    });
    // -ErrorAction Stop turns a missing folder into a terminating error. Without it PowerShell
    // would report the failed cd and carry on, running flutter clean in whatever directory the
    // task started in. Other recipes that change directory first use the same guard.
    add({
        .title = u"Flutterプロジェクトのビルドキャッシュ削除"_s,
        .description =
            u"Flutterプロジェクトでflutter cleanを実行し、肥大化したbuildフォルダと.dart_toolを削除します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-flutter-app -ErrorAction Stop; flutter clean")cmd"_s,
        .cronExpression = u"0 19 * * 5"_s,
        .tags = {u"Flutter"_s, u"ビルド"_s, u"キャッシュ"_s},
        .icon = u"layers_clear"_s,
    });
    // Starts from the .csproj files and removes only the bin and obj folders beside each one, so a
    // folder named bin elsewhere in the tree is left alone. Stop on the search makes a missing
    // project folder an error, while SilentlyContinue on the removal lets a project that has never
    // been built pass without one.
    add({
        .title = u"Windows Appビルドキャッシュの削除"_s,
        .description = u"C#/.NETのWindowsアプリで、プロジェクトファイルの隣にあるbinとobjフォルダを削除し、"
                       u"ビルドの不整合とディスク使用量を解消します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "Get-ChildItem -Path $HOME\Projects\my-windows-app -Filter *.csproj -Recurse -ErrorAction Stop | ForEach-Object { Remove-Item -Path (Join-Path $_.DirectoryName 'bin'), (Join-Path $_.DirectoryName 'obj') -Recurse -Force -ErrorAction SilentlyContinue }")cmd"_s,
        .cronExpression = u"0 19 * * 5"_s,
        .tags = {u".NET"_s, u"Visual Studio"_s, u"ビルド"_s},
        .icon = u"desktop_windows"_s,
    });
    // Removes the whole caches folder for the user, not that of a single project, so the next
    // build of each Gradle project has to download its dependencies again. That cost fits the
    // schedule of once a month, on the 1st at 03:00.
    add({
        .title = u"Gradleキャッシュのクリーンアップ"_s,
        .description = u"Android/Javaのビルドで肥大化したGradleのキャッシュフォルダを毎月削除します。"
                       u"必要な依存関係は次回のビルド時に再ダウンロードされます。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "Remove-Item -Path $HOME\.gradle\caches -Recurse -Force -ErrorAction SilentlyContinue")cmd"_s,
        .cronExpression = u"0 3 1 * *"_s,
        .tags = {u"Gradle"_s, u"Android"_s, u"キャッシュ"_s},
        .icon = u"cleaning_services"_s,
    });
    add({
        .title = u"VSCode拡張機能の一括更新"_s,
        .description = u"VSCodeにインストール済みの拡張機能を、コマンドラインからまとめて最新版に更新します。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(code --update-extensions)cmd"_s,
        .cronExpression = u"0 9 * * 1"_s,
        .tags = {u"VSCode"_s, u"拡張機能"_s, u"アップデート"_s},
        .icon = u"extension"_s,
    });
    // tsc exits with a non-zero code when it finds type errors. As it is the last command in the
    // line, PowerShell ends with a failure code too, so the result of the run shows whether the
    // project type-checks.
    add({
        .title = u"TypeScript型チェックの定期実行"_s,
        .description =
            u"TypeScriptプロジェクトでファイルを出力せずに型チェックだけを実行し、型エラーを早めに見つけます。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(powershell -Command "cd $HOME\Projects\my-app -ErrorAction Stop; npx tsc --noEmit")cmd"_s,
        .cronExpression = u"0 12 * * 1-5"_s,
        .tags = {u"TypeScript"_s, u"型チェック"_s, u"品質管理"_s},
        .icon = u"fact_check"_s,
    });
    // The filter drops lines starting with * (the current branch) or + (a branch checked out in
    // another worktree), and lines that hold just main, master or develop. So "* work" and "
    // main" are skipped, while "  fix-a" is trimmed to fix-a and deleted. A name such as main-old
    // is not protected, since the pattern must match the whole line. Deleting with -d rather than
    // -D keeps git's own check for unmerged work.
    add({
        .title = u"マージ済みGitブランチのクリーンアップ"_s,
        .description = u"mainにマージ済みのローカルブランチを一括削除します。"
                       u"main・master・developと作業中のブランチは残します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "git -C $HOME\Projects\my-app branch --merged main | Where-Object { $_ -notmatch '^[*+]|^\s*(main|master|develop)\s*$' } | ForEach-Object { git -C $HOME\Projects\my-app branch -d $_.Trim() }")cmd"_s,
        .cronExpression = u"0 18 * * 5"_s,
        .tags = {u"Git"_s, u"ブランチ"_s, u"整理"_s},
        .icon = u"call_merge"_s,
    });

    // ---- System maintenance (11-17) ----
    add({
        .title = u"Scoop/Wingetパッケージの一括更新"_s,
        .description = u"ScoopとWingetでインストールしたアプリケーションを、まとめて最新版に更新します。"_s,
        .category = u"system"_s,
        .command =
            uR"cmd(powershell -Command "scoop update; scoop update *; winget upgrade --all --silent --accept-package-agreements --accept-source-agreements")cmd"_s,
        .cronExpression = u"0 12 * * 3"_s,
        .tags = {u"Scoop"_s, u"Winget"_s, u"アップデート"_s},
        .icon = u"system_update"_s,
    });
    // -Force suppresses the confirmation prompt, which would otherwise leave an unattended run
    // waiting for an answer. The Sunday 02:00 slot comes an hour before the downloads recipe below
    // moves files into the bin, so with both scheduled those files can still be restored for about
    // a week.
    add({
        .title = u"ごみ箱の自動空化"_s,
        .description = u"ごみ箱の中身を確認なしで完全に削除し、ディスク容量を解放します。"_s,
        .category = u"system"_s,
        .command = uR"cmd(powershell -Command "Clear-RecycleBin -Force -ErrorAction SilentlyContinue")cmd"_s,
        .cronExpression = u"0 2 * * 0"_s,
        .tags = {u"ごみ箱"_s, u"ディスク解放"_s, u"Windows"_s},
        .icon = u"delete_forever"_s,
    });
    // Goes through the Visual Basic file API because Remove-Item deletes permanently, while
    // DeleteFile with SendToRecycleBin leaves a way back. OnlyErrorDialogs avoids a confirmation
    // for each file. Without -Recurse only files directly in the folder are considered, and age is
    // judged by last write time: on 31 January at 03:00, a file last written before 1 January at
    // 03:00 is moved.
    add({
        .title = u"ダウンロードフォルダの古いファイル削除"_s,
        .description = u"ダウンロードフォルダ直下で30日以上更新されていないファイルを、ごみ箱へ移動します。"_s,
        .category = u"system"_s,
        .command =
            uR"cmd(powershell -Command "Add-Type -AssemblyName Microsoft.VisualBasic; Get-ChildItem -Path $HOME\Downloads -File | Where-Object { $_.LastWriteTime -lt (Get-Date).AddDays(-30) } | ForEach-Object { [Microsoft.VisualBasic.FileIO.FileSystem]::DeleteFile($_.FullName, 'OnlyErrorDialogs', 'SendToRecycleBin') }")cmd"_s,
        .cronExpression = u"0 3 * * 0"_s,
        .tags = {u"ダウンロード"_s, u"整理"_s, u"ディスク解放"_s},
        .icon = u"folder_delete"_s,
    });
    add({
        .title = u"DNSキャッシュのフラッシュ"_s,
        .description = u"DNSリゾルバーのキャッシュを消去し、名前解決の不具合や古いアドレスへの接続を解消します。"_s,
        .category = u"system"_s,
        .command = uR"cmd(ipconfig /flushdns)cmd"_s,
        .cronExpression = u"0 9 * * 1"_s,
        .tags = {u"DNS"_s, u"ネットワーク"_s, u"キャッシュ"_s},
        .icon = u"dns"_s,
    });
    // The cutoff is midnight on the first of the current month, and the target folder is named
    // after the previous month. A run on 1 May moves everything written before 1 May 00:00 into
    // Archive\yyyy-MM for April, and images from older months go into that same folder. -File
    // keeps the Archive folder itself, which lies inside the source, from being moved.
    add({
        .title = u"スクリーンショットの月次アーカイブ移動"_s,
        .description = u"スクリーンショットフォルダにある先月以前の画像を、"
                       u"月ごとのアーカイブフォルダ(Archive\\yyyy-MM)へ移動して整理します。"_s,
        .category = u"system"_s,
        .command =
            uR"cmd(powershell -Command "$src = Join-Path $HOME 'Pictures\Screenshots'; $dest = Join-Path $src ('Archive\' + (Get-Date).AddMonths(-1).ToString('yyyy-MM')); New-Item -ItemType Directory -Path $dest -Force | Out-Null; Get-ChildItem -Path $src -File | Where-Object { $_.LastWriteTime -lt (Get-Date -Day 1).Date } | Move-Item -Destination $dest")cmd"_s,
        .cronExpression = u"0 9 1 * *"_s,
        .tags = {u"スクリーンショット"_s, u"アーカイブ"_s, u"整理"_s},
        .icon = u"photo_library"_s,
    });
    // Only files are selected, so emptied subfolders remain. Windows refuses to delete a file that
    // is open without delete sharing, and SilentlyContinue turns that refusal into a skip, so one
    // locked file does not stop the rest.
    add({
        .title = u"Windows一時メタデータのクリーンアップ"_s,
        .description = u"ユーザーの一時フォルダ(TEMP)に残った7日以上前の一時ファイルを削除します。"
                       u"使用中のファイルはスキップされます。"_s,
        .category = u"system"_s,
        .command =
            uR"cmd(powershell -Command "Get-ChildItem -Path $env:TEMP -Recurse -File -Force -ErrorAction SilentlyContinue | Where-Object { $_.LastWriteTime -lt (Get-Date).AddDays(-7) } | Remove-Item -Force -ErrorAction SilentlyContinue")cmd"_s,
        .cronExpression = u"0 12 * * 5"_s,
        .tags = {u"一時ファイル"_s, u"クリーンアップ"_s, u"Windows"_s},
        .icon = u"auto_delete"_s,
    });
    // wsl --shutdown stops every running distribution, so unsaved work in any of them is lost. The
    // eight second pause gives the virtual machine time to go down before the next call. Running
    // the trivial command true is enough to boot the default distribution again.
    add({
        .title = u"Windowsローカル開発用サービスの定期再起動"_s,
        .description =
            u"WSL2の仮想マシンをいったん停止してから起動し直し、長時間の稼働で膨らんだメモリ(vmmem)を解放します。"_s,
        .category = u"system"_s,
        .command = uR"cmd(powershell -Command "wsl --shutdown; Start-Sleep -Seconds 8; wsl --exec true")cmd"_s,
        .cronExpression = u"30 8 * * 1"_s,
        .tags = {u"WSL"_s, u"再起動"_s, u"メモリ解放"_s},
        .icon = u"restart_alt"_s,
    });

    // ---- Backups (18-21) ----
    add({
        .title = u"ユーザーディレクトリの高速差分バックアップ"_s,
        .description =
            u"Robocopyのミラーリングで、"
            u"ユーザーフォルダの変更分だけを外付けドライブ(D:)へ高速にバックアップします。AppDataは対象外です。"_s,
        .category = u"backup"_s,
        .command = uR"cmd(robocopy $HOME D:\BackupDrive\home_backup /MIR /XD AppData /R:1 /W:1)cmd"_s,
        .cronExpression = u"0 2 * * *"_s,
        .tags = {u"Robocopy"_s, u"バックアップ"_s, u"外付けドライブ"_s},
        .icon = u"backup"_s,
    });
    // git status --porcelain prints nothing for a clean tree, and empty output counts as false, so
    // no commit is attempted when nothing has changed. Untracked files count as changes and are
    // added by git add -A, so anything that must not reach the remote has to be listed in
    // .gitignore.
    add({
        .title = u"dotfilesの自動Gitバックアップ"_s,
        .description = u"dotfilesリポジトリに変更があれば自動でコミットし、"
                       u"リモートへプッシュして設定ファイルをバックアップします。"_s,
        .category = u"backup"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\dotfiles -ErrorAction Stop; if (git status --porcelain) { git add -A; git commit -m ('auto backup ' + (Get-Date -Format 'yyyy-MM-dd HH:mm')); git push }")cmd"_s,
        .cronExpression = u"0 20 * * 1-5"_s,
        .tags = {u"dotfiles"_s, u"Git"_s, u"バックアップ"_s},
        .icon = u"source"_s,
    });
    // The target folder carries only the date, so a second run on the same day overwrites the
    // first copy instead of adding another. SilentlyContinue covers users who have no
    // keybindings.json or snippets folder. Extensions are saved as a list of names, not as files,
    // so restoring them means installing them again.
    add({
        .title = u"VSCode設定ファイルの複製保存"_s,
        .description = u"VSCodeのsettings.json・keybindings.json・スニペットと拡張機能の一覧を、"
                       u"日付ごとのバックアップフォルダへ複製します。"_s,
        .category = u"backup"_s,
        .command =
            uR"cmd(powershell -Command "$src = Join-Path $env:APPDATA 'Code\User'; $dest = Join-Path $HOME ('Backups\vscode\' + (Get-Date -Format 'yyyyMMdd')); New-Item -ItemType Directory -Path $dest -Force | Out-Null; Copy-Item -Path (Join-Path $src 'settings.json'), (Join-Path $src 'keybindings.json'), (Join-Path $src 'snippets') -Destination $dest -Recurse -Force -ErrorAction SilentlyContinue; code --list-extensions | Out-File -FilePath (Join-Path $dest 'extensions.txt')")cmd"_s,
        .cronExpression = u"0 12 * * 5"_s,
        .tags = {u"VSCode"_s, u"設定"_s, u"バックアップ"_s},
        .icon = u"settings_backup_restore"_s,
    });
    // The task path '\' limits the export to the root folder, which leaves out tasks in subfolders
    // such as those under \Microsoft. The files are written as UTF-16 to agree with the encoding
    // named in the XML header that Export-ScheduledTask produces; another encoding would
    // contradict that header.
    add({
        .title = u"タスクスケジューラ設定のエクスポート"_s,
        .description = u"タスクスケジューラのルートフォルダにあるタスクをXMLでエクスポートし、"
                       u"PCの移行や復元に備えて日付ごとに保存します。"_s,
        .category = u"backup"_s,
        .command =
            uR"cmd(powershell -Command "$dest = Join-Path $HOME ('Backups\TaskScheduler\' + (Get-Date -Format 'yyyyMMdd')); New-Item -ItemType Directory -Path $dest -Force | Out-Null; Get-ScheduledTask -TaskPath '\' | ForEach-Object { Export-ScheduledTask -TaskName $_.TaskName -TaskPath $_.TaskPath | Out-File -FilePath (Join-Path $dest ($_.TaskName + '.xml')) -Encoding unicode }")cmd"_s,
        .cronExpression = u"0 12 * * 1"_s,
        .tags = {u"タスクスケジューラ"_s, u"エクスポート"_s, u"バックアップ"_s},
        .icon = u"event_note"_s,
    });

    // ---- Security checks (22-24) ----
    add({
        .title = u"オープンポートの定時スキャン"_s,
        .description = u"待ち受け状態(LISTEN)のTCPポートと、それを開いているプロセスを6時間ごとにログへ追記し、"
                       u"身に覚えのないポートを見つけやすくします。"_s,
        .category = u"security"_s,
        .command =
            uR"cmd(powershell -Command "Get-Date | Out-File -FilePath $HOME\open_ports.log -Append; Get-NetTCPConnection -State Listen | Sort-Object LocalPort | Select-Object LocalAddress, LocalPort, OwningProcess, @{Name='ProcessName'; Expression={(Get-Process -Id $_.OwningProcess -ErrorAction SilentlyContinue).ProcessName}} | Format-Table -AutoSize | Out-File -FilePath $HOME\open_ports.log -Append")cmd"_s,
        .cronExpression = u"0 */6 * * *"_s,
        .tags = {u"ポートスキャン"_s, u"セキュリティ"_s, u"ネットワーク"_s},
        .icon = u"door_sliding"_s,
    });
    // Share names ending in $ are skipped, which leaves out administrative shares such as C$. The
    // account test is an unanchored match, so "BUILTIN\Guests" is caught as well as "Everyone".
    // Tee-Object sends the table to both the log and the output of the run. The explicit exit 1 is
    // what makes a finding count as a failure, since the audit commands themselves succeed.
    add({
        .title = u"共有フォルダ権限の警告監査"_s,
        .description = u"Everyone・Guestにアクセスを許可している共有フォルダを検査し、"
                       u"見つかった場合はログに記録して実行結果を失敗として知らせます。"_s,
        .category = u"security"_s,
        .command =
            uR"cmd(powershell -Command "$risky = Get-SmbShare | Where-Object { $_.Name -notlike '*$' } | Get-SmbShareAccess | Where-Object { $_.AccountName -match 'Everyone|Guest' -and $_.AccessControlType -eq 'Allow' }; if ($risky) { Get-Date | Out-File -FilePath $HOME\share_audit.log -Append; $risky | Format-Table Name, AccountName, AccessRight -AutoSize | Tee-Object -FilePath $HOME\share_audit.log -Append; exit 1 }")cmd"_s,
        .cronExpression = u"0 9 * * 1"_s,
        .tags = {u"共有フォルダ"_s, u"アクセス権"_s, u"監査"_s},
        .icon = u"folder_shared"_s,
    });
    // --audit-level sets the threshold for the exit code, not for the report: low and moderate
    // findings are still printed, but only high or critical ones make npm exit with a failure.
    add({
        .title = u"Node.jsプロジェクトの脆弱性定時監査"_s,
        .description = u"Node.jsプロジェクトの依存パッケージをnpm auditで検査し、"
                       u"重大度high以上の脆弱性があれば実行結果を失敗として知らせます。"_s,
        .category = u"security"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-app -ErrorAction Stop; npm audit --audit-level=high")cmd"_s,
        .cronExpression = u"0 9 * * 1"_s,
        .tags = {u"npm"_s, u"脆弱性"_s, u"監査"_s},
        .icon = u"gpp_maybe"_s,
    });

    // ---- Resource monitoring (25-28) ----
    add({
        .title = u"CPU高負荷プロセスのトップ10ロギング"_s,
        .description = u"15分ごとにCPU使用時間の多い上位10プロセスをログに記録し、"
                       u"動作が重くなった原因を後から追えるようにします。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"cmd(powershell -Command "Get-Date | Out-File -FilePath $HOME\top_processes.log -Append; Get-Process | Sort-Object CPU -Descending | Select-Object -First 10 | Out-File -FilePath $HOME\top_processes.log -Append")cmd"_s,
        .cronExpression = u"*/15 * * * *"_s,
        .tags = {u"CPU"_s, u"プロセス"_s, u"モニタリング"_s},
        .icon = u"monitor"_s,
    });
    // Each run writes to the same path and so replaces the earlier report. No history is lost by
    // that, because the capacity history in the report is kept by Windows and not by this file.
    add({
        .title = u"バッテリーヘルス・劣化指数の追跡"_s,
        .description = u"powercfgのバッテリーレポートを更新し、"
                       u"設計容量に対する満充電容量の推移(劣化の進み具合)をHTMLで確認できるようにします。"_s,
        .category = u"monitoring"_s,
        .command = uR"cmd(powershell -Command "powercfg /batteryreport /output $HOME\battery_report.html")cmd"_s,
        .cronExpression = u"*/30 * * * *"_s,
        .tags = {u"バッテリー"_s, u"劣化診断"_s, u"ノートPC"_s},
        .icon = u"battery_full"_s,
    });
    // The class returns one row per page file with sizes in megabytes. The calculated Time column
    // stamps each row, which is needed because every run appends to the same log.
    add({
        .title = u"ページファイル使用量の計測"_s,
        .description =
            u"ページファイル(仮想メモリ)の割り当てサイズ・現在の使用量・ピーク使用量(MB)を30分ごとにログへ記録します。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"cmd(powershell -Command "Get-CimInstance -ClassName Win32_PageFileUsage | Select-Object @{Name='Time'; Expression={Get-Date}}, Name, AllocatedBaseSize, CurrentUsage, PeakUsage | Format-Table -AutoSize | Out-File -FilePath $HOME\pagefile_usage.log -Append")cmd"_s,
        .cronExpression = u"*/30 * * * *"_s,
        .tags = {u"ページファイル"_s, u"仮想メモリ"_s, u"モニタリング"_s},
        .icon = u"data_usage"_s,
    });
    // --no-stream takes one sample and exits. Without it docker stats keeps refreshing and the run
    // would never end. The date line written first separates one sample from the next in the
    // appended log.
    add({
        .title = u"Dockerコンテナのリソース消費統計"_s,
        .description = u"実行中のDockerコンテナごとのCPU・メモリ・ネットワーク使用量を10分ごとにログへ記録します。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"cmd(powershell -Command "Get-Date | Out-File -FilePath $HOME\docker_stats.log -Append; docker stats --no-stream | Out-File -FilePath $HOME\docker_stats.log -Append")cmd"_s,
        .cronExpression = u"*/10 * * * *"_s,
        .tags = {u"Docker"_s, u"コンテナ"_s, u"モニタリング"_s},
        .icon = u"analytics"_s,
    });

    // ---- Office automation (29-31) ----
    add({
        .title = u"朝の業務アプリ一括起動スタック"_s,
        .description = u"平日の始業時刻にChrome・VSCode・Windows Terminalをまとめて起動し、"
                       u"すぐに作業を始められるようにします。"_s,
        .category = u"productivity"_s,
        .command = uR"cmd(powershell -Command "Start-Process chrome; Start-Process code; Start-Process wt")cmd"_s,
        .cronExpression = u"0 9 * * 1-5"_s,
        .tags = {u"起動"_s, u"アプリ"_s, u"自動化"_s},
        .icon = u"rocket_launch"_s,
    });
    // The Test-Path check protects a note that has already been edited, since Set-Content would
    // overwrite it. The parentheses around '# ' + $today are needed because the comma binds
    // tighter than + in PowerShell. The comma-separated values become one line each: the dated
    // heading, a blank line, the task heading, an empty checkbox and so on. New-Item with -Force
    // accepts a folder that already exists.
    add({
        .title = u"日次Markdownノートの自動生成"_s,
        .description =
            u"今日の日付のMarkdownノートを、見出しとタスク欄のテンプレート付きでDocuments\\Notesに作成します。"
            u"既にある場合は何もしません。"_s,
        .category = u"productivity"_s,
        .command =
            uR"cmd(powershell -Command "$dir = Join-Path $HOME 'Documents\Notes'; $today = Get-Date -Format 'yyyy-MM-dd'; $note = Join-Path $dir ($today + '.md'); New-Item -ItemType Directory -Path $dir -Force | Out-Null; if (-not (Test-Path $note)) { Set-Content -Path $note -Encoding UTF8 -Value ('# ' + $today), '', '## 今日のタスク', '- [ ] ', '', '## メモ', '' }")cmd"_s,
        .cronExpression = u"0 8 * * 1-5"_s,
        .tags = {u"Markdown"_s, u"ノート"_s, u"日報"_s},
        .icon = u"edit_note"_s,
    });
    // The process check comes first because a running Chrome keeps cache files open, and a removal
    // then would be partial. The paths end in \*, so the two cache folders are emptied and not
    // removed, and other data in the profile is not touched. Profiles other than Default are left
    // as they are.
    add({
        .title = u"Chrome一時ブラウジングキャッシュのクリーン"_s,
        .description = u"Chromeが起動していないときに既定プロファイルのキャッシュ(Cache・Code Cache)を削除し、"
                       u"ディスク容量を空けます。閲覧履歴やログイン情報は消えません。"_s,
        .category = u"productivity"_s,
        .command =
            uR"cmd(powershell -Command "if (Get-Process -Name chrome -ErrorAction SilentlyContinue) { Write-Output 'Chromeが起動中のためスキップしました。' } else { Remove-Item -Path (Join-Path $env:LOCALAPPDATA 'Google\Chrome\User Data\Default\Cache\*'), (Join-Path $env:LOCALAPPDATA 'Google\Chrome\User Data\Default\Code Cache\*') -Recurse -Force -ErrorAction SilentlyContinue }")cmd"_s,
        .cronExpression = u"0 21 * * 5"_s,
        .tags = {u"Chrome"_s, u"キャッシュ"_s, u"ブラウザ"_s},
        .icon = u"cached"_s,
    });

    // ---- Reminders (32-35) ----
    // Pop-ups close themselves after a while, so that a run always ends even when nobody is at the
    // desk to click them away.
    add({
        .title = u"ストレージ残量逼迫のアラート通知"_s,
        .description = u"Cドライブの空き容量が20GBを下回ると、警告のポップアップで知らせます。"_s,
        .category = u"notification"_s,
        .command =
            uR"cmd(powershell -Command "$free = (Get-PSDrive -Name C).Free; if ($free -lt 20GB) { (New-Object -ComObject WScript.Shell).Popup(('Cドライブの空き容量が残り ' + [math]::Round($free / 1GB, 1) + ' GBです。不要なファイルを整理してください。'), 300, 'ストレージ残量アラート', 48) | Out-Null }")cmd"_s,
        .cronExpression = u"*/30 * * * *"_s,
        .tags = {u"ストレージ"_s, u"空き容量"_s, u"アラート"_s},
        .icon = u"warning"_s,
    });
    // The second argument of Popup is the timeout in seconds, so this one closes after five
    // minutes, well before the next one an hour later. The last argument chooses the icon: 64 is
    // the information sign, and 48, used by the warnings, is the exclamation mark. The range 10-19
    // includes both ends, which gives ten reminders a day.
    add({
        .title = u"エンジニア用・姿勢改善通知"_s,
        .description = u"平日の勤務時間中、1時間ごとに姿勢を正して目を休めるよう促すメッセージを表示します。"_s,
        .category = u"notification"_s,
        .command =
            uR"cmd(powershell -Command "(New-Object -ComObject WScript.Shell).Popup('深呼吸をして背筋を伸ばし、目を休めましょう。', 300, '健康管理リマインダー', 64) | Out-Null")cmd"_s,
        .cronExpression = u"0 10-19 * * 1-5"_s,
        .tags = {u"健康"_s, u"リマインダー"_s, u"休憩"_s},
        .icon = u"accessibility_new"_s,
    });
    // @( ) turns the output of git into an array with one element per line, so Count is 0 for a
    // clean tree and 3 for three changed files. A wholly untracked folder is a single line and
    // therefore counts once.
    add({
        .title = u"終業前のコミット・タスク棚卸し通知"_s,
        .description = u"終業前に、プロジェクトの未コミットの変更件数を添えて、"
                       u"コミット・プッシュと明日のタスク整理を促すメッセージを表示します。"_s,
        .category = u"notification"_s,
        .command =
            uR"cmd(powershell -Command "$changes = @(git -C $HOME\Projects\my-app status --porcelain).Count; (New-Object -ComObject WScript.Shell).Popup(('作業内容をコミット・プッシュし、明日のタスクを整理しましょう。' + [Environment]::NewLine + '未コミットの変更: ' + $changes + ' 件'), 300, '終業前リマインダー', 64) | Out-Null")cmd"_s,
        .cronExpression = u"30 17 * * 1-5"_s,
        .tags = {u"終業"_s, u"Git"_s, u"棚卸し"_s},
        .icon = u"task_alt"_s,
    });
    // TotalDays is fractional, so the test compares exact elapsed time, and Floor is there only
    // for the message. A machine up for 6.9 days gets no message, while one up for 7.9 days is
    // told 7.
    add({
        .title = u"長時間連続稼働マシンの再起動推奨通知"_s,
        .description = u"前回の起動から7日以上たっていると、"
                       u"更新の適用と動作の安定のために再起動を勧めるメッセージを表示します。"_s,
        .category = u"notification"_s,
        .command =
            uR"cmd(powershell -Command "$uptime = (Get-Date) - (Get-CimInstance -ClassName Win32_OperatingSystem).LastBootUpTime; if ($uptime.TotalDays -ge 7) { (New-Object -ComObject WScript.Shell).Popup(('PCが ' + [math]::Floor($uptime.TotalDays) + ' 日間再起動されていません。再起動をおすすめします。'), 300, '再起動のおすすめ', 48) | Out-Null }")cmd"_s,
        .cronExpression = u"0 10 * * 1-5"_s,
        .tags = {u"再起動"_s, u"稼働時間"_s, u"メンテナンス"_s},
        .icon = u"restart_alt"_s,
    });

    // ---- Developer housekeeping, continued (36-49) ----
    add({
        .title = u"Flutter依存パッケージの一括アップグレード"_s,
        .description = u"pubspec.yamlで許可された範囲の中で、"
                       u"Flutterプロジェクトの依存パッケージをまとめて最新版に更新します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-flutter-app -ErrorAction Stop; flutter pub upgrade")cmd"_s,
        .cronExpression = u"0 10 * * 1"_s,
        .tags = {u"Flutter"_s, u"パッケージ"_s, u"アップデート"_s},
        .icon = u"upgrade"_s,
    });
    add({
        .title = u"Flutter多言語化(l10n)ファイルの再生成"_s,
        .description =
            u"ARBファイルからFlutterのローカライズ用Dartコードを生成し直し、翻訳の追加や変更を反映します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-flutter-app -ErrorAction Stop; flutter gen-l10n")cmd"_s,
        .cronExpression = u"0 12 * * 1-5"_s,
        .tags = {u"Flutter"_s, u"多言語化"_s, u"コード生成"_s},
        .icon = u"translate"_s,
    });
    // The build subcommand runs once and exits, unlike watch, which would keep the task running.
    // --delete-conflicting-outputs removes generated files that are in the way instead of letting
    // them block the build. ScheduleType::once is set explicitly because there is no recurring
    // schedule to go with this recipe.
    add({
        .title = u"Flutter build_runnerのバックグラウンドコード生成"_s,
        .description = u"build_runnerでfreezedやjson_serializableなどの生成コードを、"
                       u"バックグラウンドで一度だけまとめて生成します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-flutter-app -ErrorAction Stop; dart run build_runner build --delete-conflicting-outputs")cmd"_s,
        .scheduleType = ScheduleType::once,
        .cronExpression = QString(), // the user picks the run time
        .tags = {u"Flutter"_s, u"build_runner"_s, u"コード生成"_s},
        .icon = u"build"_s,
    });
    // --all stops every local instance, so the command does not depend on the directory it is
    // started from. Its 22:00 slot comes after the local database backup further down, which runs
    // at 20:00 and needs the database to be up.
    add({
        .title = u"ローカルSupabaseインスタンスの完全停止"_s,
        .description = u"このPCで起動しているローカルSupabaseのインスタンス(Dockerコンテナ)をすべて停止し、"
                       u"メモリを解放します。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(supabase stop --all)cmd"_s,
        .cronExpression = u"0 22 * * 1-5"_s,
        .tags = {u"Supabase"_s, u"Docker"_s, u"停止"_s},
        .icon = u"power_settings_new"_s,
    });
    add({
        .title = u"Supabaseリモートスキーマの自動Pull"_s,
        .description = u"Supabaseのリモート開発環境から、"
                       u"最新のDBスキーマの変更をローカルのマイグレーションファイルに反映します。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(powershell -Command "cd $HOME\Projects\my-supabase-project; supabase db pull")cmd"_s,
        .scheduleType = ScheduleType::once,
        .cronExpression = QString(), // the user picks the run time
        .tags = {u"Supabase"_s, u"PostgreSQL"_s, u"スキーマ"_s},
        .icon = u"cloud_download"_s,
    });
    // The output is collected in $types first and written only after the exit code has been
    // checked. Piping straight into Out-File would replace the old definitions with empty or
    // partial ones whenever generation failed. The output path is relative and relies on the cd
    // before it, and src\types must already exist because Out-File does not create folders.
    add({
        .title = u"SupabaseスキーマからのTypeScript型定義自動生成"_s,
        .description = u"ローカルのSupabaseデータベースのスキーマからTypeScriptの型定義を生成し、"
                       u"プロジェクトのファイルを更新します。生成に失敗したときは既存のファイルを残します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-supabase-project -ErrorAction Stop; $types = supabase gen types typescript --local; if ($LASTEXITCODE -ne 0) { exit $LASTEXITCODE }; $types | Out-File -FilePath src\types\database.types.ts -Encoding utf8")cmd"_s,
        .cronExpression = u"0 9 * * 1-5"_s,
        .tags = {u"Supabase"_s, u"TypeScript"_s, u"型生成"_s},
        .icon = u"code"_s,
    });
    // Folders without an index.ts, such as shared helper code, are skipped. Failures are counted
    // so that every function gets checked before the run is marked as failed; otherwise a good
    // last function could hide an earlier bad one. ForEach-Object runs its block in the
    // surrounding scope, so $failed keeps its value after the loop.
    add({
        .title = u"Supabase Edge Functionsの一括バンドルチェック"_s,
        .description = u"すべてのEdge Functionのエントリーポイントをdeno checkで検査し、"
                       u"依存モジュールの解決エラーや型エラーがないかをデプロイ前にまとめて確認します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-supabase-project\supabase\functions -ErrorAction Stop; $failed = 0; Get-ChildItem -Directory | Where-Object { Test-Path (Join-Path $_.FullName 'index.ts') } | ForEach-Object { deno check (Join-Path $_.FullName 'index.ts'); if ($LASTEXITCODE -ne 0) { $failed++ } }; if ($failed -gt 0) { exit 1 }")cmd"_s,
        .cronExpression = u"0 19 * * 1-5"_s,
        .tags = {u"Supabase"_s, u"Edge Functions"_s, u"Deno"_s},
        .icon = u"bolt"_s,
    });
    // Only direct subfolders of Projects that contain a .git entry are visited. fetch updates
    // remote-tracking references and leaves working trees and local branches unchanged, so this
    // can run with uncommitted work present. The printed folder name shows which repository the
    // following output belongs to.
    add({
        .title = u"全プロジェクトのGitリモート一括フェッチ"_s,
        .description = u"Projectsフォルダ直下にあるすべてのGitリポジトリでリモートの最新情報を取得し、"
                       u"削除済みのリモートブランチ参照も整理します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "Get-ChildItem -Path $HOME\Projects -Directory -ErrorAction Stop | Where-Object { Test-Path (Join-Path $_.FullName '.git') } | ForEach-Object { Write-Output ('== ' + $_.Name); git -C $_.FullName fetch --all --prune }")cmd"_s,
        .cronExpression = u"0 9 * * 1-5"_s,
        .tags = {u"Git"_s, u"フェッチ"_s, u"同期"_s},
        .icon = u"sync"_s,
    });
    // The fetch with --prune must come first, since git reports an upstream as gone only after its
    // remote-tracking reference has been removed. A line like "  fix-a 1a2b3c4 [origin/fix-a:
    // gone] text" matches and gives fix-a as the first group. Because the pattern demands leading
    // whitespace, lines marked * or + do not match, which spares branches that are checked out.
    add({
        .title = u"リモートで削除済みの不要Gitブランチ一括クリーン"_s,
        .description = u"追跡先のリモートブランチが削除済み(gone)になったローカルブランチを一括削除します。"
                       u"未マージのブランチは削除せずに残します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "git -C $HOME\Projects\my-app fetch --prune; git -C $HOME\Projects\my-app branch -vv | ForEach-Object { if ($_ -match '^\s+(\S+)\s+[0-9a-f]+\s+\[[^\]]+: gone\]') { git -C $HOME\Projects\my-app branch -d $Matches[1] } }")cmd"_s,
        .cronExpression = u"0 18 * * 5"_s,
        .tags = {u"Git"_s, u"ブランチ"_s, u"クリーンアップ"_s},
        .icon = u"content_cut"_s,
    });
    add({
        .title = u"pnpm グローバルストアの孤立キャッシュ削除"_s,
        .description =
            u"pnpmのグローバルストアから、どのプロジェクトからも参照されなくなったパッケージを削除します。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(pnpm store prune)cmd"_s,
        .cronExpression = u"0 3 * * 0"_s,
        .tags = {u"pnpm"_s, u"キャッシュ"_s, u"ディスク解放"_s},
        .icon = u"delete_sweep"_s,
    });
    // Only reports and deletes nothing. Age is taken from the last write time of the project
    // folder itself. The format right-aligns the size in ten columns without decimals, so
    // 524288000 bytes divided by 1MB is shown as 500 MB. Out-File has no -Append here, so each run
    // replaces the list and it shows only current candidates.
    add({
        .title = u"巨大なnode_modulesフォルダの放置探索"_s,
        .description = u"Projectsフォルダで30日以上更新されていないプロジェクトのnode_modulesを探し、"
                       u"サイズ付きの削除候補一覧をログに書き出します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(powershell -Command "Get-ChildItem -Path $HOME\Projects -Directory -ErrorAction Stop | Where-Object { (Test-Path (Join-Path $_.FullName 'node_modules')) -and $_.LastWriteTime -lt (Get-Date).AddDays(-30) } | ForEach-Object { $size = (Get-ChildItem -Path (Join-Path $_.FullName 'node_modules') -Recurse -File -Force -ErrorAction SilentlyContinue | Measure-Object -Property Length -Sum).Sum; '{0,10:N0} MB  {1}' -f ($size / 1MB), $_.FullName } | Out-File -FilePath $HOME\stale_node_modules.log")cmd"_s,
        .cronExpression = u"0 10 * * 1"_s,
        .tags = {u"node_modules"_s, u"ディスク容量"_s, u"調査"_s},
        .icon = u"manage_search"_s,
    });
    // --fix rewrites source files in place, so the corrections appear as uncommitted changes in
    // the working tree. Errors that cannot be fixed automatically still make ESLint exit with a
    // failure.
    add({
        .title = u"フロントエンドコードのESLint自動修正"_s,
        .description =
            u"フロントエンドプロジェクトにESLintの自動修正(--fix)をかけ、機械的に直せる指摘をまとめて修正します。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(powershell -Command "cd $HOME\Projects\my-app -ErrorAction Stop; npx eslint . --fix")cmd"_s,
        .cronExpression = u"0 19 * * 1-5"_s,
        .tags = {u"ESLint"_s, u"フロントエンド"_s, u"コード品質"_s},
        .icon = u"auto_fix_high"_s,
    });
    // The log files belong to the Linux side of the Docker engine, so a throwaway container mounts
    // the engine's own directory to reach them. The sh -c wrapper is needed for the * patterns to
    // be expanded inside the container. truncate empties the files without deleting them, so the
    // engine can go on writing to the logs it has open.
    add({
        .title = u"Dockerコンテナログの強制リセット"_s,
        .description = u"Dockerエンジンが保存しているコンテナのログファイルを空にし、"
                       u"肥大化したログによるディスクの圧迫を解消します。"_s,
        .category = u"developer"_s,
        .command =
            uR"cmd(docker run --rm -v /var/lib/docker/containers:/containers alpine sh -c "truncate -s 0 /containers/*/*-json.log")cmd"_s,
        .cronExpression = u"0 4 * * 0"_s,
        .tags = {u"Docker"_s, u"ログ"_s, u"ディスク解放"_s},
        .icon = u"clear_all"_s,
    });
    // @me stands for the account GitHub CLI is logged in with, so a login has to exist before this
    // runs. The search is not tied to a repository and needs no project directory. It runs twice
    // each weekday, at 10:00 and 15:00.
    add({
        .title = u"担当Pull Requestのレビュー・ステータス監視"_s,
        .description = u"GitHub CLIで自分にレビュー依頼が来ているオープンなPull Requestを一覧し、"
                       u"実行ログで確認できるようにします。"_s,
        .category = u"developer"_s,
        .command = uR"cmd(gh search prs --review-requested=@me --state=open)cmd"_s,
        .cronExpression = u"0 10,15 * * 1-5"_s,
        .tags = {u"GitHub"_s, u"Pull Request"_s, u"レビュー"_s},
        .icon = u"rate_review"_s,
    });

    // ---- Backups, continued (50-51) ----
    add({
        .title = u"ローカルSupabase(PostgreSQL)のデータバックアップ"_s,
        .description = u"ローカルで動いているSupabaseのPostgreSQLからデータをSQLファイルにダンプし、"
                       u"日時付きでbackupsフォルダに保存します。"_s,
        .category = u"backup"_s,
        .command =
            uR"cmd(powershell -Command "cd $HOME\Projects\my-supabase-project -ErrorAction Stop; New-Item -ItemType Directory -Path backups -Force | Out-Null; supabase db dump --local --data-only -f (Join-Path backups ('data_' + (Get-Date -Format 'yyyyMMdd_HHmm') + '.sql'))")cmd"_s,
        .cronExpression = u"0 20 * * 1-5"_s,
        .tags = {u"Supabase"_s, u"PostgreSQL"_s, u"バックアップ"_s},
        .icon = u"backup_table"_s,
    });
    // The archive name holds only the date, and -Force lets a second run on the same day replace
    // that day's file instead of failing. Archives from other days stay, so copies of the keys
    // pile up until someone removes them.
    add({
        .title = u"SSH秘密鍵・Configの圧縮バックアップ生成"_s,
        .description = u".sshフォルダ(秘密鍵・config・known_hosts)を日付付きのZIPに圧縮し、"
                       u"ユーザーフォルダ内のBackups\\sshに保存します。ZIPは暗号化されないので、"
                       u"外部へ持ち出すときは暗号化されたドライブを使ってください。"_s,
        .category = u"backup"_s,
        .command =
            uR"cmd(powershell -Command "$dest = Join-Path $HOME 'Backups\ssh'; New-Item -ItemType Directory -Path $dest -Force | Out-Null; Compress-Archive -Path $HOME\.ssh\* -DestinationPath (Join-Path $dest ('ssh_' + (Get-Date -Format 'yyyyMMdd') + '.zip')) -Force")cmd"_s,
        .cronExpression = u"0 21 * * 5"_s,
        .tags = {u"SSH"_s, u"秘密鍵"_s, u"バックアップ"_s},
        .icon = u"vpn_key"_s,
    });

    // ---- Resource monitoring, continued (52-53) ----
    add({
        .title = u"内蔵NVMe SSDの寿命指標・健康状態チェック"_s,
        .description = u"NVMe SSDの健康状態・摩耗率・温度・通電時間をログに記録します。"
                       u"摩耗率などの詳細な値は管理者権限で実行したときに取得できます。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"cmd(powershell -Command "Get-PhysicalDisk | Where-Object { $_.BusType -eq 'NVMe' } | ForEach-Object { $counter = $_ | Get-StorageReliabilityCounter -ErrorAction SilentlyContinue; [pscustomobject]@{ Time = Get-Date; Disk = $_.FriendlyName; Health = $_.HealthStatus; Status = $_.OperationalStatus; WearPercent = $counter.Wear; TemperatureC = $counter.Temperature; PowerOnHours = $counter.PowerOnHours } } | Format-Table -AutoSize | Out-File -FilePath $HOME\ssd_health.log -Append")cmd"_s,
        .cronExpression = u"*/30 * * * *"_s,
        .tags = {u"SSD"_s, u"NVMe"_s, u"ヘルスチェック"_s},
        .icon = u"storage"_s,
    });
    // The 2GB literal is binary, 2147483648 bytes, and the comparison is strict, so a process at
    // exactly that size is not listed. The logged figure is rounded to whole megabytes: 3221225472
    // bytes become 3072. When no process qualifies, no rows are added to the log.
    add({
        .title = u"メモリ単体2GB超えプロセスの追跡・警告ロギング"_s,
        .description = u"メモリ(ワーキングセット)を2GBより多く使っているプロセスを10分ごとに探し、"
                       u"プロセス名と使用量をログに記録します。"_s,
        .category = u"monitoring"_s,
        .command =
            uR"cmd(powershell -Command "Get-Process | Where-Object { $_.WorkingSet64 -gt 2GB } | Sort-Object WorkingSet64 -Descending | Select-Object @{Name='Time'; Expression={Get-Date}}, ProcessName, Id, @{Name='MemoryMB'; Expression={[math]::Round($_.WorkingSet64 / 1MB)}} | Format-Table -AutoSize | Out-File -FilePath $HOME\high_memory_processes.log -Append")cmd"_s,
        .cronExpression = u"*/10 * * * *"_s,
        .tags = {u"メモリ"_s, u"プロセス"_s, u"警告"_s},
        .icon = u"memory"_s,
    });

    // ---- Office automation, continued (54) ----
    add({
        .title = u"雑多なDocuments直下ファイルの拡張子別自動仕分けフォルダー分類"_s,
        .description = u"Documentsフォルダ直下に散らばったファイルを、拡張子ごとのフォルダ(Sorted\\pdf、"
                       u"Sorted\\xlsxなど)へ自動で振り分けます。"_s,
        .category = u"productivity"_s,
        .command =
            uR"cmd(powershell -Command "$docs = Join-Path $HOME 'Documents'; Get-ChildItem -Path $docs -File | Where-Object { $_.Extension } | ForEach-Object { $dir = Join-Path $docs ('Sorted\' + $_.Extension.TrimStart('.').ToLower()); New-Item -ItemType Directory -Path $dir -Force | Out-Null; Move-Item -LiteralPath $_.FullName -Destination $dir }")cmd"_s,
        .cronExpression = u"0 18 * * 5"_s,
        .tags = {u"整理"_s, u"ファイル"_s, u"自動分類"_s},
        .icon = u"drive_file_move"_s,
    });

    // ---- Reminders, continued (55) ----
    add({
        .title = u"バッテリー残量20%未満時の給電催促ポップアップ通知"_s,
        .description = u"ノートPCのバッテリー残量が20%を下回って放電しているときに、"
                       u"電源アダプターの接続を促すポップアップを表示します。"_s,
        .category = u"notification"_s,
        .command =
            uR"cmd(powershell -Command "$battery = Get-CimInstance -ClassName Win32_Battery | Select-Object -First 1; if ($battery -and $battery.BatteryStatus -eq 1 -and $battery.EstimatedChargeRemaining -lt 20) { (New-Object -ComObject WScript.Shell).Popup(('バッテリー残量が ' + $battery.EstimatedChargeRemaining + '％ です。電源アダプターを接続してください。'), 120, '給電リマインダー', 48) | Out-Null }")cmd"_s,
        .cronExpression = u"*/10 * * * *"_s,
        .tags = {u"バッテリー"_s, u"充電"_s, u"アラート"_s},
        .icon = u"battery_alert"_s,
    });

    return recipes;
}

} // namespace

// The returned reference stays valid until static objects are destroyed at program exit, so
// callers may keep it without copying the list.
const QList<TaskRecipe>& presetRecipesWindows()
{
    // A function-local static is initialised on the first call, and C++ guarantees this happens
    // once even if several threads arrive together. It also keeps the cost of building all the
    // strings out of program start-up.
    static const QList<TaskRecipe> catalogue = buildCatalogue();
    return catalogue;
}

// Any value other than OsFamily::windows gets the Linux list, so a new enumerator would silently
// fall into that branch until it is handled here. Because a reference is returned, each list must
// outlive the call, which the static in presetRecipesWindows ensures for the Windows one.
const QList<TaskRecipe>& presetRecipes(OsFamily family)
{
    return family == OsFamily::windows ? presetRecipesWindows() : presetRecipesLinux();
}

// Returns up to kRecommendedRecipeCount distinct entries of the catalogue in random order. Each
// call with a larger catalogue advances the caller's generator, so repeated calls generally give
// different picks, while a generator seeded the same way repeats its pick within one build.
QList<TaskRecipe> pickRecommendedRecipes(const QList<TaskRecipe>& catalogue, QRandomGenerator& random)
{
    // A catalogue that is no larger than the limit, including an empty one, comes back whole and
    // in its original order, without drawing from the generator. The check also guards the resize
    // below, which would pad a shorter list with default-constructed recipes.
    if (catalogue.size() <= kRecommendedRecipeCount) {
        return catalogue;
    }
    // Shuffling needs a list it can change, and the caller's catalogue is const and may be the
    // shared static one. The copy is cheap at first because QList shares its data; the non-const
    // begin() on the next line detaches it, so the original order is untouched.
    QList<TaskRecipe> shuffled = catalogue;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // After a uniform shuffle the leading entries are a fair sample without repeats, so cutting
    // off the tail is all the selection that is needed. With the 55 Windows recipes, each one has
    // the same chance of being kept.
    shuffled.resize(kRecommendedRecipeCount);
    return shuffled;
}
