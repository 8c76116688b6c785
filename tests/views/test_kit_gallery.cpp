// Every part of the screens' kit side by side, in both themes, as PNGs for a person to look at
// (kit_gallery_{dark,light}.png, confirm_dialog_{dark,light}.png in the test output folder), and
// checked for what a picture shows when something is wrong: a label cut short, a control squeezed
// below the size it needs, a child reaching outside its parent.

#include "views/components/confirm_dialog.h"
#include "views/components/form_field.h"
#include "views/components/formatters.h"
#include "views/components/icon_button.h"
#include "views/components/message_bar.h"
#include "views/components/password_field.h"
#include "views/components/segmented_control.h"
#include "views/components/toggle_switch.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "support/accessibility_audit.h"

namespace {

// Builds one page holding the kit's controls in their different states, saves a picture of it in
// each theme, then measures the live widgets for clipping. Small helpers make the headings, switch
// rows and message strips, and the Gallery constructor stacks them in one column. The test slots
// apply the theme before they create any widget, wait until the window is exposed so the layout
// has run, save the picture, and then walk the widget tree. The confirm dialog goes through the
// same steps in a window of its own.
QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(app_fonts::ui(13, QFont::DemiBold));
    // Set before the label is first shown, so a style sheet that selects on this property matches
    // at the first polish and no repolish is needed.
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

// Makes a switch with its text beside it. The row belongs to the given parent, and the switch and
// text belong to the row, so the caller deletes nothing.
QWidget* switchRow(const QString& text, bool small, bool on, bool enabled, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new ToggleSwitch(row);
    toggle->setSmall(small);
    toggle->setChecked(on);
    toggle->setEnabled(enabled);
    // The text beside the switch is a separate label with no link to it. The switch therefore gets
    // the same words as its own accessible name, which the accessibility check in gallery() looks
    // at.
    toggle->setAccessibleName(text);
    layout->addWidget(toggle);
    layout->addWidget(new QLabel(text, row));
    layout->addStretch(1);
    return row;
}

// A strip as wide as the window's page area with a message bar showing one message.
QWidget* messageStrip(MessageBar::Kind kind, const QString& text, const QString& action, QWidget* parent)
{
    auto* host = new QWidget(parent);
    // The bar is a child of the host and is not put in a layout, so the host needs a height of its
    // own to give the bar room on the page.
    host->setFixedHeight(100);
    auto* bar = new MessageBar(host);
    MessageBar::Message message;
    message.text = text;
    message.kind = kind;
    message.actionLabel = action;
    // A message gets a callback only together with a button text. The body is empty because the
    // gallery shows the button and doesn't press it.
    if (!action.isEmpty())
        message.action = [] {
        };
    bar->show(message);
    return host;
}

// The page under test. Its widgets are created with a Qt parent or handed to a layout, so they go
// when the Gallery on the test's stack is destroyed.
class Gallery : public QWidget
{
public:
    Gallery()
    {
        setObjectName(QStringLiteral("PageArea"));
        // Lets a plain widget paint the background its style sheet gives it. gallery() reads a
        // pixel from the page margin and expects the theme's surface colour there.
        setAttribute(Qt::WA_StyledBackground);
        auto* page = new QVBoxLayout(this);
        // The margin stays free of child widgets: the pixel sampled at (4, 4) lies inside the 32
        // by 24 corner.
        page->setContentsMargins(32, 24, 32, 8);
        page->setSpacing(14);

        page->addWidget(heading(QStringLiteral("セグメント"), this));
        auto* segments = new QHBoxLayout;
        segments->setSpacing(16);
        // In each pair the first string is the value that setValue() takes and the second is the
        // text on the segment.
        auto* status = new SegmentedControl({{QStringLiteral("unexecuted"), QStringLiteral("未実行")},
                                             {QStringLiteral("running"), QStringLiteral("実行中")},
                                             {QStringLiteral("completed"), QStringLiteral("実行完了")},
                                             {QStringLiteral("all"), QStringLiteral("すべて")}},
                                            this);
        status->setValue(QStringLiteral("unexecuted"));
        status->setAccessibleName(QStringLiteral("状態"));
        segments->addWidget(status);
        auto* sort = new SegmentedControl(
            {{QStringLiteral("new"), QStringLiteral("新しい順")}, {QStringLiteral("old"), QStringLiteral("古い順")}},
            this);
        sort->setValue(QStringLiteral("old"));
        sort->setAccessibleName(QStringLiteral("並び順"));
        segments->addWidget(sort);
        // These options carry a third string each, so the page covers the longer form of an option
        // as well as the two-string one used above.
        auto* mode = new SegmentedControl(
            {{QStringLiteral("simple"), QStringLiteral("シンプル設定"), QStringLiteral("tune")},
             {QStringLiteral("advanced"), QStringLiteral("高度な設定 (Cron)"), QStringLiteral("code")}},
            this);
        mode->setValue(QStringLiteral("advanced"));
        mode->setAccessibleName(QStringLiteral("モード"));
        segments->addWidget(mode);
        segments->addStretch(1);
        page->addLayout(segments);

        page->addWidget(heading(QStringLiteral("スイッチとアイコンボタン"), this));
        auto* switches = new QGridLayout;
        switches->setHorizontalSpacing(32);
        switches->addWidget(switchRow(QStringLiteral("オフ"), false, false, true, this), 0, 0);
        switches->addWidget(switchRow(QStringLiteral("オン"), false, true, true, this), 0, 1);
        // On and disabled together: the picture has to show that the switch is on although it
        // can't be used.
        switches->addWidget(switchRow(QStringLiteral("無効 (オン)"), false, true, false, this), 0, 2);
        switches->addWidget(switchRow(QStringLiteral("小・オフ"), true, false, true, this), 1, 0);
        switches->addWidget(switchRow(QStringLiteral("小・オン"), true, true, true, this), 1, 1);
        auto* iconRow = new QHBoxLayout;
        auto* run = new IconButton(QStringLiteral("play_arrow"), QStringLiteral("今すぐ実行"), this);
        // A QColor made from a plain number ignores the alpha byte, so 0x10B981 is opaque although
        // its top byte is zero.
        run->setIconColor(QColor(0x10B981));
        iconRow->addWidget(run);
        iconRow->addWidget(new IconButton(QStringLiteral("content_copy"), QStringLiteral("複製 (クローン)"), this));
        iconRow->addWidget(new IconButton(QStringLiteral("history"), QStringLiteral("履歴を確認"), this));
        auto* edit =
            new IconButton(QStringLiteral("edit"), QStringLiteral("実行成功済みのタスクは編集できません"), this);
        // A disabled button sits between enabled ones, so the difference can be seen in one row.
        edit->setEnabled(false);
        iconRow->addWidget(edit);
        auto* remove = new IconButton(QStringLiteral("delete"), QStringLiteral("削除"), this);
        remove->setIconColor(QColor(0xF87171));
        iconRow->addWidget(remove);
        iconRow->addStretch(1);
        switches->addLayout(iconRow, 1, 2);
        // Column 3 holds nothing and takes the spare width, which keeps the three filled columns
        // close together.
        switches->setColumnStretch(3, 1);
        page->addLayout(switches);

        page->addWidget(heading(QStringLiteral("フォーム"), this));
        auto* forms = new QGridLayout;
        forms->setHorizontalSpacing(24);
        forms->setVerticalSpacing(12);
        auto* name = new QLineEdit(this);
        name->setPlaceholderText(QStringLiteral("例: バックアップ"));
        forms->addWidget(new FormField(QStringLiteral("タスク名"), name, this), 0, 0);
        auto* command = new QLineEdit(this);
        auto* commandField = new FormField(QStringLiteral("コマンド"), command, this);
        // The error is set on one field of the row only. The field beside it has none, so the
        // picture shows both states at the same height.
        commandField->setError(QStringLiteral("コマンドを入力してください。"));
        forms->addWidget(commandField, 0, 1);
        auto* hidden = new PasswordField(this);
        hidden->setText(QStringLiteral("hunter2"));
        forms->addWidget(new FormField(QStringLiteral("接続パスワード"), hidden, this), 1, 0);
        auto* shown = new PasswordField(this);
        shown->setText(QStringLiteral("correct horse battery"));
        // The other password field keeps its default state, so the page has one field of each
        // kind.
        shown->setRevealed(true);
        auto* shownField = new FormField(QStringLiteral("秘密鍵のパスフレーズ（任意）"), shown, this);
        shownField->setError(QStringLiteral("パスワードを入力してください。"));
        forms->addWidget(shownField, 1, 1);
        page->addLayout(forms);

        page->addWidget(heading(QStringLiteral("日時と所要時間"), this));
        // A fixed moment keeps the picture the same from run to run. The line reads 2024-05-10
        // 12:00:00, 5分前, 2日前, 850ms, 12.3秒, 2分5秒 and 1時間2分.
        const QDateTime now(QDate(2024, 5, 10), QTime(12, 0, 0));
        auto* times = new QLabel(
            formatters::dateTimeSeconds(now) + QStringLiteral("　") + formatters::relative(now.addSecs(-300), now) +
                QStringLiteral("　") + formatters::relative(now.addDays(-2), now) + QStringLiteral("　") +
                formatters::duration(850) + QStringLiteral("　") + formatters::duration(12'345) + QStringLiteral("　") +
                formatters::duration(125'000) + QStringLiteral("　") + formatters::duration(3'720'000),
            this);
        times->setFont(app_fonts::mono(13));
        page->addWidget(times);

        page->addWidget(heading(QStringLiteral("メッセージ"), this));
        page->addWidget(messageStrip(MessageBar::Kind::info, QStringLiteral("プロファイルを保存しました。"), {}, this));
        page->addWidget(messageStrip(MessageBar::Kind::success,
                                     QStringLiteral("ログをエクスポートしました: C:\\Users\\user\\Downloads\\logs.csv"),
                                     QStringLiteral("フォルダを開く"),
                                     this));
        // The text contains a bold tag on purpose: the picture shows whether the bar writes it out
        // as typed or takes it as markup.
        page->addWidget(messageStrip(
            MessageBar::Kind::error,
            QStringLiteral("エクスポートに失敗しました: Exception: 対象のタスクが見つかりません。<b>そのまま</b>"),
            {},
            this));
        // Takes the height left over, so the rows above keep their natural size and are not spread
        // down the page.
        page->addStretch(1);
    }
};

// Widgets under `root` that show less than they need.
QStringList clipped(QWidget* root)
{
    // One line is collected for each problem, so a single run reports everything that is wrong and
    // doesn't stop at the first.
    QStringList problems;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // A hidden widget may not have been laid out yet, so its size says nothing about clipping.
        if (!widget->isVisible())
            continue;
        const QString name = QString::fromLatin1(widget->metaObject()->className());
        // The width below is measured as if the text were a single line, which would report
        // wrapped labels that fit well over several lines. Labels that wrap are left out for that
        // reason.
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap() && !label->text().isEmpty()) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            // The contents rectangle leaves out the frame and margins. A text needing 120 pixels
            // in a label 130 wide with 10 pixels of margin on each side is reported, as only 110
            // remain.
            if (needed > label->contentsRect().width())
                problems.append(QStringLiteral("text cut: ") + label->text());
        }
        // A widget with no minimum of its own returns an invalid size of -1 by -1, which the next
        // line passes over. Otherwise falling short in one direction is enough to be reported.
        const QSize minimum = widget->minimumSizeHint();
        if (minimum.isValid() && (widget->width() < minimum.width() || widget->height() < minimum.height()))
            problems.append(QStringLiteral("squeezed: ") + name + QLatin1Char(' ') + widget->accessibleName());
        // A widget's geometry is in its parent's coordinates, the same ones the parent's rectangle
        // uses, so the two compare directly. Even one pixel over the edge counts.
        if (QWidget* parent = widget->parentWidget(); parent && !parent->rect().contains(widget->geometry()))
            problems.append(QStringLiteral("outside its parent: ") + name + QLatin1Char(' ') +
                            widget->accessibleName());
    }
    return problems;
}

// Gives the full path for a picture and makes the folder first, because saving an image doesn't
// create missing folders. The temporary folder is used when the variable isn't set.
QString outputPath(const QString& file)
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return QDir(folder).filePath(file);
}

} // namespace

class TestKitGallery : public QObject
{
    Q_OBJECT

private slots:
    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void gallery()
    {
        QFETCH(bool, dark);
        AppTheme::instance().apply(*qApp, dark);
        Gallery gallery;
        // 970 by 728 pixels. A smaller window could squeeze controls that fit in the real one, and
        // a larger one could hide a squeeze.
        gallery.resize(1150 - 180, 768 - 40); // the page area of the window at its default size
        gallery.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gallery));
        // No focus ring in the picture: the chosen segment shows as a user first sees it.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();

        // The picture first, so a failing check below leaves it to look at.
        const QImage image = gallery.grab().toImage();
        QVERIFY(image.save(outputPath(QStringLiteral("kit_gallery_%1.png").arg(dark ? u"dark" : u"light"))));
        // Joined to one string and compared with an empty one, so a failure prints the list of
        // problems and not just that there were some.
        QCOMPARE(clipped(&gallery).join(QLatin1Char('\n')), QString());
        QCOMPARE(accessibilityProblems(&gallery), QStringList());
        // A wrong colour here means the page background was not painted from the theme that was
        // just applied.
        QCOMPARE(image.pixelColor(4, 4), AppTheme::instance().colors().surface);
    }

    // Runs the dialog test with the same two rows, dark and light.
    void confirmDialog_data() { gallery_data(); }

    void confirmDialog()
    {
        QFETCH(bool, dark);
        AppTheme::instance().apply(*qApp, dark);
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        // The parent is declared first, so the dialog is destroyed first and detaches itself. The
        // other way round the parent would delete a child that lives on the stack.
        ConfirmDialog dialog(
            &parent,
            QStringLiteral("タスクの削除確認"),
            QStringLiteral("タスク「夜間バックアップ (rsync -av /home /mnt/backup)」を完全に削除しますか？\n"
                           "この操作は取り消せません。"),
            QStringLiteral("削除"),
            true);
        // Shown without exec(), which would wait for an answer and not return to the checks below.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().toImage().save(
            outputPath(QStringLiteral("confirm_dialog_%1.png").arg(dark ? u"dark" : u"light"))));
        QCOMPARE(clipped(&dialog).join(QLatin1Char('\n')), QString());
    }
};

QTEST_MAIN(TestKitGallery)
#include "test_kit_gallery.moc"
