/*
 * Edits a cron expression either through controls or as typed text, and keeps expression_, status_
 * and valid_ as the one result of both. In the simple mode a control writes its value into state_
 * and calls simpleChanged, which builds the expression from the whole of state_. In the advanced
 * mode the text goes into expression_ and checkTyped judges it. Both paths end in setStatus, which
 * updates the status box and the next runs, and then in report, which tells the owner. The
 * controls are a view of state_, rewritten from it by showState; the weekly, monthly and yearly
 * ones are built only when first needed.
 */
#include "views/edit/cron_input_field.h"

#include "models/date_time.h"
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"
#include "utils/cron_readable_text.h"
#include "utils/simple_cron_config.h"
#include "views/components/clock.h"
#include "views/components/segmented_control.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <array>

namespace {

// The status colours are fixed, the same in both themes.

// Weekdays in the order the controls show them: Sunday first, as on a calendar.
constexpr std::array<int, 7> calendarOrder{7, 1, 2, 3, 4, 5, 6};

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(app_fonts::ui(13, QFont::DemiBold));
    return label;
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

// A value the box does not hold leaves its selection as it was.
void selectData(QComboBox* box, int value)
{
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

// The order of the steps matters: defaults from the clock, then the widgets, then the expression,
// then showing and reporting. setStatus writes to labels and to the typed field, so both panels
// and the status box must exist before the first call.
CronInputField::CronInputField(const QString& initialExpression,
                               const Clock& clock,
                               ChangeCallback onChange,
                               QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , onChange_(std::move(onChange))
{
    // Today and the current time are the starting choices, so each frequency has something
    // selected from the start. For Wednesday 15 May at 09:30 that is 9:30, weekday 3, day 15 and
    // month 5.
    const QDateTime now = clock_.now();
    const QDate today = now.date();
    state_.hour = now.time().hour();
    state_.minute = now.time().minute();
    state_.weeklyDays = {today.dayOfWeek()};
    state_.monthlyDays = {today.day()};
    state_.monthlyWeekday = today.dayOfWeek();
    state_.yearlyMonths = {today.month()};
    state_.yearlyWeekday = today.dayOfWeek();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    mode_ = new SegmentedControl(
        {{QStringLiteral("simple"), QStringLiteral("シンプル設定"), QStringLiteral("tune")},
         {QStringLiteral("advanced"), QStringLiteral("高度な設定 (Cron)"), QStringLiteral("code")}},
        this);
    mode_->setAccessibleName(QStringLiteral("スケジュールの設定方法"));
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(mode_);
    modeRow->addStretch(1);
    layout->addLayout(modeRow);
    simplePanel_ = buildSimplePanel();
    advancedPanel_ = buildAdvancedPanel();
    layout->addWidget(simplePanel_);
    layout->addWidget(advancedPanel_);
    layout->addWidget(buildStatusBox());

    // An empty expression starts as "every minute".
    const QString initial = initialExpression.isEmpty() ? QStringLiteral("* * * * *") : initialExpression;
    expression_ = initial;
    // An expression the simple mode can represent opens with the controls; one that it cannot
    // opens as typed text and keeps the defaults in state_.
    if (const auto parsed = SimpleCronConfig::tryParse(initial)) {
        const SimpleCronConfig::Fields& f = parsed->fields();
        // A parsed schedule replaces the defaults, except that an empty set keeps today's choice:
        // choosing "毎週" later must start from a day that fires, not from an empty set that
        // would build a daily expression.
        const SimpleState defaults = state_;
        state_.hour = f.time.hour;
        state_.minute = f.time.minute;
        state_.frequency = f.frequency;
        state_.minutelyInterval = f.minutelyInterval;
        state_.dailyInterval = f.dailyInterval;
        state_.weeklyDays = f.weeklyDays.isEmpty() ? defaults.weeklyDays : f.weeklyDays;
        state_.monthlyType = f.monthlyType;
        state_.monthlyDays = f.monthlyDays.isEmpty() ? defaults.monthlyDays : f.monthlyDays;
        state_.monthlyWeekNumber = f.monthlyWeekNumber;
        state_.monthlyWeekday = f.monthlyWeekday;
        state_.yearlyMonths = f.yearlyMonths.isEmpty() ? defaults.yearlyMonths : f.yearlyMonths;
        state_.yearlyUseWeekday = f.yearlyUseWeekday;
        state_.yearlyWeekNumber = f.yearlyWeekNumber;
        state_.yearlyWeekday = f.yearlyWeekday;
        simple_ = true;
        // The parsed value's own text keeps a month interval the controls cannot show ("*/3").
        setStatus(parsed->toCronExpression(), QStringLiteral("有効な設定です。"), true);
    } else {
        simple_ = false;
    }
    updating_ = true;
    mode_->setValue(simple_ ? QStringLiteral("simple") : QStringLiteral("advanced"));
    // The interval fields are filled here once. showState leaves them alone, so a later refresh
    // does not rewrite a number while it is being typed.
    minutelyInterval_->setText(QString::number(state_.minutelyInterval));
    dailyInterval_->setText(QString::number(state_.dailyInterval));
    // Uses expression_, which setStatus has set by now: for a parsed schedule that is the parsed
    // value's own text, otherwise the initial one.
    advanced_->setText(expression_);
    updating_ = false;
    showState();
    applyTheme();
    connect(&AppTheme::instance(), &AppTheme::changed, this, &CronInputField::applyTheme);
    // Connected after the mode has been set, so the starting value does not count as a switch made
    // by the user.
    connect(mode_, &SegmentedControl::valueChanged, this, [this](const QString& value) {
        setSimpleMode(value == u"simple");
    });

    // The first report is made inside the constructor. The callback receives it, but no outside
    // receiver can be connected to the changed signal yet, so an owner that uses the signal must
    // read the starting value itself.
    if (simple_)
        report();
    else
        checkTyped();
}

QString CronInputField::toReadableCron(const QString& expression)
{
    return CronReadableText::toReadableCron(expression);
}

QString CronInputField::nextRunLine(const DateTime& time, bool withSeconds)
{
    // The parts are in local time. Month, day and times are padded to two digits, the year is not:
    // 9 March 2025 at 7:05 reads 2025/03/09, the weekday in brackets, then 07:05.
    const DateTime::LocalParts p = time.localParts();
    const auto two = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    QString line = QStringLiteral("%1/%2/%3 (%4) %5:%6")
                       .arg(QString::number(p.year),
                            two(p.month),
                            two(p.day),
                            SimpleCronConfig::weekdayName(p.dayOfWeek),
                            two(p.hour),
                            two(p.minute));
    if (withSeconds)
        line += u':' + two(p.second);
    return line;
}

// Builds the weekly controls if needed, so a weekday from 1 to 7 gives a button even while another
// frequency is selected. Anything outside that range gives null. The other accessors for controls
// built late work the same way.
QPushButton* CronInputField::weekdayButton(int weekday)
{
    ensureWeeklyControls();
    return weekday >= 1 && weekday <= 7 ? weekdayButtons_.at(weekday - 1) : nullptr;
}

QRadioButton* CronInputField::monthlyByDayRadio()
{
    ensureMonthlyControls();
    return monthlyByDay_;
}

QRadioButton* CronInputField::monthlyByWeekdayRadio()
{
    ensureMonthlyControls();
    return monthlyByWeekday_;
}

QPushButton* CronInputField::monthDayButton(int day)
{
    ensureMonthlyControls();
    return day >= 1 && day <= 31 ? dayButtons_.at(day - 1) : nullptr;
}

QComboBox* CronInputField::monthlyWeekBox()
{
    ensureMonthlyControls();
    return monthlyWeek_;
}

QComboBox* CronInputField::monthlyWeekdayBox()
{
    ensureMonthlyControls();
    return monthlyWeekday_;
}

QPushButton* CronInputField::monthButton(int month)
{
    ensureYearlyControls();
    return month >= 1 && month <= 12 ? monthButtons_.at(month - 1) : nullptr;
}

QCheckBox* CronInputField::yearlyWeekdayCheck()
{
    ensureYearlyControls();
    return yearlyUseWeekday_;
}

QComboBox* CronInputField::yearlyWeekBox()
{
    ensureYearlyControls();
    return yearlyWeek_;
}

QComboBox* CronInputField::yearlyWeekdayBox()
{
    ensureYearlyControls();
    return yearlyWeekday_;
}

void CronInputField::setSimpleMode(bool simple)
{
    if (simple == simple_)
        return;
    // simple_ changes before the selector does. Should the selector announce its new value, the
    // nested call finds nothing to change and returns.
    simple_ = simple;
    updating_ = true;
    mode_->setValue(simple ? QStringLiteral("simple") : QStringLiteral("advanced"));
    // The flag must be down again before simpleChanged or checkTyped runs, since both return at
    // once while it is up.
    updating_ = false;
    showPanels();
    if (simple) {
        // Whatever was typed is replaced: the controls are not read back from the text.
        simpleChanged();
    } else {
        updating_ = true;
        advanced_->setText(expression_);
        updating_ = false;
        checkTyped();
    }
}

// Creates the parts every frequency shares and the two interval rows. The handlers use activated
// and textEdited, which Qt sends for the user's actions but not for values set by code, so
// showState can write to the controls without starting another round.
QWidget* CronInputField::buildSimplePanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    timeSection_ = new QWidget(panel);
    auto* timeLayout = new QVBoxLayout(timeSection_);
    timeLayout->setContentsMargins(0, 0, 0, 6);
    timeLayout->setSpacing(8);
    timeLayout->addWidget(sectionLabel(QStringLiteral("実行時刻"), timeSection_));
    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(8);
    auto* clock = new QLabel(timeSection_);
    clock->setFixedSize(24, 24);
    // The label stays empty here; applyTheme draws its icon in the theme's colour.
    clockIcons_.append(clock);
    hour_ = new QComboBox(timeSection_);
    hour_->setAccessibleName(QStringLiteral("実行時刻（時）"));
    // Each entry carries its number as data, and handlers and selectData go by that number rather
    // than by the text or the position.
    for (int h = 0; h < 24; ++h)
        hour_->addItem(twoDigits(h), h);
    minute_ = new QComboBox(timeSection_);
    minute_->setAccessibleName(QStringLiteral("実行時刻（分）"));
    for (int m = 0; m < 60; ++m)
        minute_->addItem(twoDigits(m), m);
    hour_->setMaxVisibleItems(12);
    minute_->setMaxVisibleItems(12);
    timeRow->addWidget(clock);
    timeRow->addWidget(hour_);
    timeRow->addWidget(new QLabel(QStringLiteral(":"), timeSection_));
    timeRow->addWidget(minute_);
    timeRow->addStretch(1);
    timeLayout->addLayout(timeRow);
    layout->addWidget(timeSection_);
    connect(hour_, &QComboBox::activated, this, [this] {
        state_.hour = hour_->currentData().toInt();
        simpleChanged();
    });
    connect(minute_, &QComboBox::activated, this, [this] {
        state_.minute = minute_->currentData().toInt();
        simpleChanged();
    });

    layout->addWidget(sectionLabel(QStringLiteral("頻度"), panel));
    frequency_ = new QComboBox(panel);
    frequency_->setAccessibleName(QStringLiteral("頻度"));
    frequency_->addItem(QStringLiteral("毎分"), QStringLiteral("minutely"));
    frequency_->addItem(QStringLiteral("毎日"), QStringLiteral("daily"));
    frequency_->addItem(QStringLiteral("毎週"), QStringLiteral("weekly"));
    frequency_->addItem(QStringLiteral("毎月"), QStringLiteral("monthly"));
    frequency_->addItem(QStringLiteral("毎年"), QStringLiteral("yearly"));
    frequency_->setMinimumWidth(160);
    auto* frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(frequency_);
    frequencyRow->addStretch(1);
    layout->addLayout(frequencyRow);
    connect(frequency_, &QComboBox::activated, this, [this] {
        state_.frequency = frequency_->currentData().toString();
        // Brings up the panel of the new frequency, building its controls on the first visit.
        showPanels();
        simpleChanged();
    });

    // buildIntervalRow creates the line edit and stores it in the member passed to it, so the
    // connections below must come after these two calls.
    minutelyPanel_ = buildIntervalRow(minutelyInterval_, QStringLiteral("分の間隔"), QStringLiteral("分ごと"));
    dailyPanel_ = buildIntervalRow(dailyInterval_, QStringLiteral("日の間隔"), QStringLiteral("日ごと"));
    connect(minutelyInterval_, &QLineEdit::textEdited, this, [this] {
        intervalEdited(minutelyInterval_, state_.minutelyInterval);
    });
    connect(
        dailyInterval_, &QLineEdit::textEdited, this, [this] { intervalEdited(dailyInterval_, state_.dailyInterval); });
    layout->addWidget(minutelyPanel_);
    layout->addWidget(dailyPanel_);

    // Empty until their frequency is first chosen (ensure...Controls).
    weeklyPanel_ = new QWidget(panel);
    monthlyPanel_ = new QWidget(panel);
    yearlyPanel_ = new QWidget(panel);
    layout->addWidget(weeklyPanel_);
    layout->addWidget(monthlyPanel_);
    layout->addWidget(yearlyPanel_);
    return panel;
}

QLabel* CronInputField::fixedBox(QWidget* parentWidget)
{
    // The simple mode always repeats every week, month and year; the box only says so.
    auto* box = new QLabel(QStringLiteral("1"), parentWidget);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedSize(44, 32);
    box->setProperty("role", QStringLiteral("cronFixed"));
    return box;
}

void CronInputField::ensureWeeklyControls()
{
    // The list of buttons doubles as the mark that the controls exist. A second run would put a
    // second layout on the same panel, which Qt refuses.
    if (!weekdayButtons_.isEmpty())
        return;
    auto* weekly = new QVBoxLayout(weeklyPanel_);
    weekly->setContentsMargins(0, 4, 0, 0);
    weekly->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(fixedBox(weeklyPanel_));
    head->addWidget(mutedLabel(QStringLiteral("週ごとの次の曜日:"), weeklyPanel_));
    head->addStretch(1);
    weekly->addLayout(head);
    auto* days = new QHBoxLayout;
    days->setSpacing(6);
    // The list gets its full size first because the buttons are made Sunday first but stored by
    // weekday: the first one made, weekday 7, goes to index 6.
    weekdayButtons_.resize(7);
    for (const int weekday : calendarOrder) {
        const QString name = SimpleCronConfig::weekdayName(weekday);
        QPushButton* button = toggleButton(name, name + QStringLiteral("曜日"), 36);
        button->setProperty("shape", QStringLiteral("circle"));
        weekdayButtons_[weekday - 1] = button;
        days->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, weekday] {
            // The click has already flipped the button itself. If it was the last day selected,
            // toggle keeps it in the set and simpleChanged checks the button again through
            // showWeeklyState.
            toggle(state_.weeklyDays, weekday);
            simpleChanged();
        });
    }
    days->addStretch(1);
    weekly->addLayout(days);
    // The controls may be built long after state_ was filled, so they take their first values from
    // it here.
    showWeeklyState();
}

void CronInputField::ensureMonthlyControls()
{
    if (!dayButtons_.isEmpty())
        return;
    auto* monthly = new QVBoxLayout(monthlyPanel_);
    monthly->setContentsMargins(0, 4, 0, 0);
    monthly->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(fixedBox(monthlyPanel_));
    head->addWidget(mutedLabel(QStringLiteral("か月ごと"), monthlyPanel_));
    head->addStretch(1);
    monthly->addLayout(head);
    monthlyByDay_ = new QRadioButton(QStringLiteral("日付で指定"), monthlyPanel_);
    monthlyByWeekday_ = new QRadioButton(QStringLiteral("週と曜日で指定"), monthlyPanel_);
    // The group makes the two choices exclude each other and is deleted with the panel.
    auto* group = new QButtonGroup(monthlyPanel_);
    group->addButton(monthlyByDay_);
    group->addButton(monthlyByWeekday_);
    monthly->addWidget(monthlyByDay_);
    monthDayGrid_ = new QWidget(monthlyPanel_);
    auto* grid = new QGridLayout(monthDayGrid_);
    grid->setContentsMargins(28, 0, 0, 0);
    grid->setSpacing(6);
    dayButtons_.resize(31);
    for (int day = 1; day <= 31; ++day) {
        QPushButton* button = toggleButton(QString::number(day), QString::number(day) + u'日', 36);
        button->setProperty("shape", QStringLiteral("square"));
        dayButtons_[day - 1] = button;
        // Seven to a row, by number and not by weekday: day 31 lands in row 4, column 2.
        grid->addWidget(button, (day - 1) / 7, (day - 1) % 7);
        connect(button, &QPushButton::clicked, this, [this, day] {
            toggle(state_.monthlyDays, day);
            simpleChanged();
        });
    }
    // An eighth, empty column takes the spare width and keeps the buttons together at the left.
    grid->setColumnStretch(7, 1);
    monthly->addWidget(monthDayGrid_);
    monthly->addWidget(monthlyByWeekday_);
    monthlyWeekRow_ = new QWidget(monthlyPanel_);
    auto* row = new QHBoxLayout(monthlyWeekRow_);
    row->setContentsMargins(28, 0, 0, 0);
    row->setSpacing(8);
    monthlyWeek_ = weekBox(QStringLiteral("毎月の週"));
    monthlyWeekday_ = weekdayBox(QStringLiteral("毎月の曜日"));
    row->addWidget(monthlyWeek_);
    row->addWidget(monthlyWeekday_);
    row->addStretch(1);
    monthly->addWidget(monthlyWeekRow_);
    // Only the choice is recorded. The days and the week with its weekday both stay in state_, so
    // switching back finds the earlier selection.
    connect(monthlyByDay_, &QRadioButton::clicked, this, [this] {
        state_.monthlyType = QStringLiteral("day");
        simpleChanged();
    });
    connect(monthlyByWeekday_, &QRadioButton::clicked, this, [this] {
        state_.monthlyType = QStringLiteral("weekday");
        simpleChanged();
    });
    connect(monthlyWeek_, &QComboBox::activated, this, [this] {
        state_.monthlyWeekNumber = monthlyWeek_->currentData().toInt();
        simpleChanged();
    });
    connect(monthlyWeekday_, &QComboBox::activated, this, [this] {
        state_.monthlyWeekday = monthlyWeekday_->currentData().toInt();
        simpleChanged();
    });
    // Also hides the row that the current type does not use.
    showMonthlyState();
}

void CronInputField::ensureYearlyControls()
{
    if (!monthButtons_.isEmpty())
        return;
    auto* yearly = new QVBoxLayout(yearlyPanel_);
    yearly->setContentsMargins(0, 4, 0, 0);
    yearly->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(fixedBox(yearlyPanel_));
    head->addWidget(mutedLabel(QStringLiteral("年ごとの次の月:"), yearlyPanel_));
    head->addStretch(1);
    yearly->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    monthButtons_.resize(12);
    for (int month = 1; month <= 12; ++month) {
        const QString name = QString::number(month) + u'月';
        QPushButton* button = toggleButton(name, name, 36);
        button->setProperty("shape", QStringLiteral("wide"));
        button->setFixedWidth(64);
        monthButtons_[month - 1] = button;
        // Four to a row: month 12 lands in row 2, column 3.
        grid->addWidget(button, (month - 1) / 4, (month - 1) % 4);
        connect(button, &QPushButton::clicked, this, [this, month] {
            toggle(state_.yearlyMonths, month);
            simpleChanged();
        });
    }
    grid->setColumnStretch(4, 1);
    yearly->addLayout(grid);
    yearlyUseWeekday_ = new QCheckBox(QStringLiteral("週と曜日:"), yearlyPanel_);
    yearly->addWidget(yearlyUseWeekday_);
    yearlyWeekRow_ = new QWidget(yearlyPanel_);
    auto* row = new QHBoxLayout(yearlyWeekRow_);
    row->setContentsMargins(28, 0, 0, 0);
    row->setSpacing(8);
    yearlyWeek_ = weekBox(QStringLiteral("毎年の週"));
    yearlyWeekday_ = weekdayBox(QStringLiteral("毎年の曜日"));
    row->addWidget(yearlyWeek_);
    row->addWidget(yearlyWeekday_);
    row->addStretch(1);
    yearly->addWidget(yearlyWeekRow_);
    // Unlike the monthly choice, this adds to the months instead of replacing them: the months
    // stay selectable and the row with week and weekday appears below.
    connect(yearlyUseWeekday_, &QCheckBox::clicked, this, [this](bool checked) {
        state_.yearlyUseWeekday = checked;
        simpleChanged();
    });
    connect(yearlyWeek_, &QComboBox::activated, this, [this] {
        state_.yearlyWeekNumber = yearlyWeek_->currentData().toInt();
        simpleChanged();
    });
    connect(yearlyWeekday_, &QComboBox::activated, this, [this] {
        state_.yearlyWeekday = yearlyWeekday_->currentData().toInt();
        simpleChanged();
    });
    showYearlyState();
}

// The edit parameter is a reference to a member pointer: the field created here is handed back
// through it, while the returned row owns it as its parent.
QWidget* CronInputField::buildIntervalRow(QLineEdit*& edit, const QString& accessibleName, const QString& unit)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    edit = new QLineEdit(row);
    edit->setAccessibleName(accessibleName);
    edit->setFixedWidth(72);
    edit->setAlignment(Qt::AlignCenter);
    // Digits only: a sign or a letter has no meaning here.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
    layout->addWidget(edit);
    layout->addWidget(mutedLabel(unit, row));
    layout->addStretch(1);
    return row;
}

QComboBox* CronInputField::weekBox(const QString& accessibleName)
{
    auto* box = new QComboBox(this);
    box->setAccessibleName(accessibleName);
    // The week number is the entry's data, from 1 to 5.
    for (int week = 1; week <= 5; ++week)
        box->addItem(SimpleCronConfig::weekNumberLabel(week), week);
    return box;
}

QComboBox* CronInputField::weekdayBox(const QString& accessibleName)
{
    auto* box = new QComboBox(this);
    box->setAccessibleName(accessibleName);
    // Sunday comes first in the list but keeps its number 7, so the position in the box is not the
    // weekday.
    for (const int weekday : calendarOrder)
        box->addItem(SimpleCronConfig::weekdayName(weekday) + QStringLiteral("曜日"), weekday);
    return box;
}

// The parent given here is temporary: adding the button to a panel's layout moves it under that
// panel. The role property is what the application's style sheet selects it by.
QPushButton* CronInputField::toggleButton(const QString& text, const QString& accessibleName, int size)
{
    auto* button = new QPushButton(text, this);
    button->setCheckable(true);
    button->setAccessibleName(accessibleName);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("role", QStringLiteral("cronToggle"));
    return button;
}

QWidget* CronInputField::buildAdvancedPanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(mutedLabel(QStringLiteral("Cron式を直接入力してください"), panel));
    advanced_ = new QLineEdit(panel);
    advanced_->setAccessibleName(QStringLiteral("Cron式"));
    advanced_->setFont(app_fonts::mono(14));
    advanced_->setPlaceholderText(QStringLiteral("例: 0 9 * * * (毎日9:00)"));
    layout->addWidget(advanced_);
    // Each edit by the user is judged as it is typed, so unfinished expressions are reported too,
    // with valid_ telling the owner which ones can be used.
    connect(advanced_, &QLineEdit::textEdited, this, [this](const QString& text) {
        expression_ = text;
        checkTyped();
    });
    return panel;
}

QFrame* CronInputField::buildStatusBox()
{
    statusBox_ = new QFrame(this);
    statusBox_->setObjectName(QStringLiteral("CronStatusBox"));
    auto* layout = new QVBoxLayout(statusBox_);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(4);
    expressionLabel_ = new QLabel(statusBox_);
    QFont mono = app_fonts::mono(13);
    mono.setBold(true);
    expressionLabel_->setFont(mono);
    // The expression is whatever was typed; as plain text, characters that look like markup are
    // shown and not interpreted.
    expressionLabel_->setTextFormat(Qt::PlainText);
    expressionLabel_->setWordWrap(true);
    expressionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLabel_ = new QLabel(statusBox_);
    statusLabel_->setWordWrap(true);
    statusLabel_->setFont(app_fonts::ui(13));
    nextRunsLabel_ = new QLabel(statusBox_);
    nextRunsLabel_->setObjectName(QStringLiteral("CronNextRuns"));
    nextRunsLabel_->setTextFormat(Qt::PlainText);
    nextRunsLabel_->setFont(app_fonts::ui(13));
    nextRunsLabel_->setProperty("role", QStringLiteral("muted"));
    nextRunsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(expressionLabel_);
    layout->addWidget(statusLabel_);
    layout->addSpacing(4);
    layout->addWidget(nextRunsLabel_);
    return statusBox_;
}

// Makes the visible parts match simple_ and state_, and may be called at any time. It builds the
// controls of the chosen frequency before showing their panel, so an empty panel does not appear
// in the simple mode.
void CronInputField::showPanels()
{
    simplePanel_->setVisible(simple_);
    advancedPanel_->setVisible(!simple_);
    const QString& f = state_.frequency;
    if (simple_) {
        if (f == u"weekly")
            ensureWeeklyControls();
        else if (f == u"monthly")
            ensureMonthlyControls();
        else if (f == u"yearly")
            ensureYearlyControls();
    }
    // A schedule that repeats by the minute has no time of day, so the hour and minute boxes go
    // away.
    timeSection_->setVisible(f != u"minutely");
    minutelyPanel_->setVisible(f == u"minutely");
    dailyPanel_->setVisible(f == u"daily");
    weeklyPanel_->setVisible(f == u"weekly");
    monthlyPanel_->setVisible(f == u"monthly");
    yearlyPanel_->setVisible(f == u"yearly");
    // The grid and the weekday row are created together, so one check covers both. They are null
    // until the monthly controls are built.
    if (monthDayGrid_) {
        monthDayGrid_->setVisible(state_.monthlyType == u"day");
        monthlyWeekRow_->setVisible(state_.monthlyType != u"day");
    }
    if (yearlyWeekRow_)
        yearlyWeekRow_->setVisible(state_.yearlyUseWeekday);
}

// Writes state_ into the controls, apart from the two interval fields. Parts not built yet are
// skipped; they read state_ when they are created.
void CronInputField::showState()
{
    selectData(hour_, state_.hour);
    selectData(minute_, state_.minute);
    frequency_->setCurrentIndex(frequency_->findData(state_.frequency));
    showWeeklyState();
    showMonthlyState();
    showYearlyState();
    showPanels();
}

void CronInputField::showWeeklyState()
{
    if (weekdayButtons_.isEmpty())
        return;
    // The set holds weekdays from 1 to 7 and the buttons sit one lower: {7} checks the button at
    // index 6 and unchecks the rest.
    for (int weekday = 1; weekday <= 7; ++weekday)
        weekdayButtons_[weekday - 1]->setChecked(state_.weeklyDays.contains(weekday));
}

void CronInputField::showMonthlyState()
{
    if (dayButtons_.isEmpty())
        return;
    // Setting these by code sends no clicked signal, so the handlers do not run and monthlyType
    // stays as it is.
    monthlyByDay_->setChecked(state_.monthlyType == u"day");
    monthlyByWeekday_->setChecked(state_.monthlyType != u"day");
    for (int day = 1; day <= 31; ++day)
        dayButtons_[day - 1]->setChecked(state_.monthlyDays.contains(day));
    selectData(monthlyWeek_, state_.monthlyWeekNumber);
    selectData(monthlyWeekday_, state_.monthlyWeekday);
    monthDayGrid_->setVisible(state_.monthlyType == u"day");
    monthlyWeekRow_->setVisible(state_.monthlyType != u"day");
}

// Does for the yearly controls what showMonthlyState does for the monthly ones, with a check box
// in place of the two radio buttons.
void CronInputField::showYearlyState()
{
    if (monthButtons_.isEmpty())
        return;
    for (int month = 1; month <= 12; ++month)
        monthButtons_[month - 1]->setChecked(state_.yearlyMonths.contains(month));
    yearlyUseWeekday_->setChecked(state_.yearlyUseWeekday);
    selectData(yearlyWeek_, state_.yearlyWeekNumber);
    selectData(yearlyWeekday_, state_.yearlyWeekday);
    yearlyWeekRow_->setVisible(state_.yearlyUseWeekday);
}

// Adds a missing value and removes a present one, except the last. From {1, 3}, toggling 3 leaves
// {1}, and toggling 1 then changes nothing. New values go to the end, so the list is in the order
// of the clicks, not sorted.
void CronInputField::toggle(QList<int>& set, int value)
{
    if (!set.contains(value))
        set.append(value);
    else if (set.size() > 1)
        set.removeAll(value);
}

// The second parameter is the field of state_ that belongs to this line edit and is written
// directly. With the interval at 10, clearing the text sets it to 1, typing "0" keeps 1, and "05"
// then sets 5.
void CronInputField::intervalEdited(QLineEdit* edit, int& interval)
{
    bool ok = false;
    int value = edit->text().toInt(&ok);
    // The validator lets through digits only, so in practice this is the empty field. It counts as
    // 1 while the field itself stays empty.
    if (!ok)
        value = 1;
    // 0 leaves the interval as it was, so typing "0" on the way to "05" changes nothing.
    if (value <= 0)
        return;
    interval = value;
    simpleChanged();
}

// Every control of the simple mode ends up here after writing its value into state_. All fields
// are copied, also those of frequencies not selected; which of them matter is decided by
// SimpleCronConfig from the frequency.
void CronInputField::simpleChanged()
{
    if (updating_)
        return;
    SimpleCronConfig::Fields f;
    f.time = {state_.hour, state_.minute};
    f.frequency = state_.frequency;
    f.minutelyInterval = state_.minutelyInterval;
    f.dailyInterval = state_.dailyInterval;
    f.weeklyDays = state_.weeklyDays;
    f.monthlyType = state_.monthlyType;
    f.monthlyDays = state_.monthlyDays;
    f.monthlyWeekNumber = state_.monthlyWeekNumber;
    f.monthlyWeekday = state_.monthlyWeekday;
    f.yearlyMonths = state_.yearlyMonths;
    f.yearlyUseWeekday = state_.yearlyUseWeekday;
    f.yearlyWeekNumber = state_.yearlyWeekNumber;
    f.yearlyWeekday = state_.yearlyWeekday;
    const SimpleCronConfig config(f);
    // The controls keep every set non-empty and the times in range, but an interval typed by hand
    // can still be one the scheduler cannot use; the same check as for a typed expression decides.
    const auto problem = config.problem();
    // Runs also when the set did not change, which puts back the check mark of a last remaining
    // day or month that was clicked off.
    showState();
    setStatus(config.toCronExpression(), problem.value_or(QStringLiteral("有効なシンプル設定です。")), !problem);
    // An expression with a problem is reported as well, marked as not valid, so the owner learns
    // that the earlier value no longer stands.
    report();
}

// Judges expression_ as it is, without parsing it back into state_. The caller must have stored
// the text there first.
void CronInputField::checkTyped()
{
    if (updating_)
        return;
    const auto problem = SimpleCronConfig::expressionProblem(expression_);
    setStatus(expression_, problem.value_or(QStringLiteral("有効なCron式です。")), !problem);
    report();
}

// The one place where the three result values change together with what shows them. It does not
// report, so applyTheme can call it without announcing a change; callers with a new value call
// report afterwards.
void CronInputField::setStatus(const QString& expression, const QString& message, bool valid)
{
    expression_ = expression;
    status_ = message;
    valid_ = valid;
    expressionLabel_->setText(QStringLiteral("生成されるCron式: ") + expression);
    statusLabel_->setText(message);
    statusLabel_->setProperty("role", valid ? QStringLiteral("cronValid") : QStringLiteral("cronInvalid"));
    // Qt does not apply style sheet rules anew when a property they select by changes. Without
    // these two calls the label would keep the colour of the previous status.
    statusLabel_->style()->unpolish(statusLabel_);
    statusLabel_->style()->polish(statusLabel_);
    // A screen reader says what is wrong when the typed field takes the focus, as for FormField.
    advanced_->setAccessibleDescription(valid ? QString() : message);
    // The error mark belongs to typed text only: in the simple mode the field is hidden and a
    // problem comes from the controls.
    advanced_->setProperty("error", !simple_ && !valid);
    advanced_->style()->unpolish(advanced_);
    advanced_->style()->polish(advanced_);
    showNextRuns();
}

// Lists up to five coming runs, worked out from the clock at the moment of the call. setStatus
// calls it, so the list is renewed with each change of the expression and each change of theme.
void CronInputField::showNextRuns()
{
    // Nothing for an expression the status line already calls wrong.
    if (!valid_) {
        nextRunsLabel_->hide();
        // Cleared as well as hidden, so the label does not keep runs of an earlier expression.
        nextRunsLabel_->clear();
        return;
    }
    constexpr int kShown = 5;
    constexpr int kYears = 5;
    const DateTime now = DateTime::fromQDateTime(clock_.now());
    const DateTime horizon = DateTime::fromQDateTime(clock_.now().addYears(kYears));
    QList<DateTime> runs;
    bool withSeconds = false;
    try {
        const CronExpression expression = CronExpression::parse(expression_);
        runs = expression.nextRuns(now, kShown, kYears);
        withSeconds = expression.hasSeconds();
    } catch (const AppException&) {
        // A valid report has been read by the parser already; nothing to show if it was not.
    }
    QStringList lines;
    for (const DateTime& run : std::as_const(runs)) {
        // Runs more than five years ahead are left out. If that leaves none, the box says that the
        // expression never runs instead of showing an empty list.
        if (run <= horizon)
            lines.append(QStringLiteral("・") + nextRunLine(run, withSeconds));
    }
    const QString text = lines.isEmpty() ? QStringLiteral("この式では実行されません")
                                         : QStringLiteral("次の実行予定:\n") + lines.join(u'\n');
    nextRunsLabel_->setText(text);
    nextRunsLabel_->show();
}

// Tells the owner twice over, first through the callback and then through the signal, with the
// same values. The callback may be empty, and calling an empty std::function would throw.
void CronInputField::report()
{
    if (onChange_)
        onChange_(expression_, valid_);
    emit changed(expression_, valid_);
}

void CronInputField::applyTheme()
{
    // The toggles, the fixed boxes and the status box are styled by the application's style sheet
    // (role properties): a style sheet of the field's own would restyle its sixty-odd children
    // each time a form with it opens.
    const ColorScheme& c = AppTheme::instance().colors();
    for (QLabel* clock : std::as_const(clockIcons_))
        clock->setPixmap(icons::pixmap(u"schedule", 20, c.onSurfaceVariant, devicePixelRatioF()));
    // Passing the current values back in polishes the label and the field again without changing
    // the result.
    setStatus(expression_, status_, valid_);
}
