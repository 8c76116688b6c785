#include "views/edit/date_time_picker_dialog.h"

#include "views/components/clock.h"
#include "views/components/dialog_session.h"
#include "views/components/plain_label.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSideMargin = 24;

QComboBox* twoDigitBox(int count, const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    for (int value = 0; value < count; ++value)
        box->addItem(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')), value);
    box->setFont(app_fonts::mono(16));
    box->setAccessibleName(name);
    box->setMaxVisibleItems(12);
    box->setMinimumWidth(84);
    return box;
}

QDateTime startOfMinute(const QDateTime& moment)
{
    const QTime time = moment.time();
    return QDateTime(moment.date(), QTime(time.hour(), time.minute()));
}

} // namespace

QCoro::Task<std::optional<QDateTime>>
DateTimePickerDialog::pick(QWidget* parent, const Clock& clock, std::optional<QDateTime> initial)
{
    auto* dialog = new DateTimePickerDialog(clock, std::move(initial), parent);
    const auto chosen = [](const DateTimePickerDialog& d) {
        return d.chosen();
    };
    co_return co_await takeFromDialog(dialog, chosen);
}

QString DateTimePickerDialog::problemWith(QDate date, QTime time, const QDateTime& now)
{
    const QTime minute(time.hour(), time.minute());
    const QDateTime candidate(date, minute);
    // Qt moves a local time that the clocks skip (the hour lost when daylight saving time
    // starts) past the gap instead of refusing it; a run would then start at a time the user
    // never chose.
    if (!candidate.isValid() || candidate.date() != date || candidate.time() != minute)
        return QStringLiteral("%1 %2 は夏時間への切り替えで存在しない時刻です。別の時刻を選んでください。")
            .arg(date.toString(QStringLiteral("yyyy-MM-dd")), minute.toString(QStringLiteral("HH:mm")));
    // Whole minutes: the run time has no seconds, so the minute it is now still counts as now.
    if (candidate < startOfMinute(now))
        return kPastMessage;
    if (date > now.addSecs(kMaxAheadSeconds).date())
        return QStringLiteral("実行日時は365日以内で指定してください。");
    return {};
}

DateTimePickerDialog::DateTimePickerDialog(const Clock& clock, std::optional<QDateTime> initial, QWidget* parent)
    : RoundedDialog(parent)
    , clock_(clock)
{
    setObjectName(QStringLiteral("DateTimePickerDialog"));
    const QString title = QStringLiteral("実行日時の設定");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedSize(kWidth, kHeight);

    const QDateTime now = clock_.now();
    firstDay_ = now.date();
    lastDay_ = now.addSecs(kMaxAheadSeconds).date();
    // An unreadable run time (a hand-edited file) counts as none.
    const QDateTime start = initial && initial->isValid() ? *initial : now;
    // The day marked is the day returned: a day outside the range the calendar can mark is
    // brought to its nearest end here, not only in the drawing.
    date_ = qBound(firstDay_, start.date(), lastDay_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSideMargin, 20, kSideMargin, 16);
    column->setSpacing(10);
    title_ = addTitle(*column, title);
    addDivider(*column);

    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(QStringLiteral("RunDateCalendar"));
    calendar_->setAccessibleName(QStringLiteral("実行日"));
    calendar_->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    calendar_->setFirstDayOfWeek(Qt::Sunday);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar_->setGridVisible(false);
    calendar_->setDateRange(firstDay_, lastDay_);
    calendar_->setSelectedDate(date_);
    calendar_->setFont(app_fonts::ui(13));
    if (auto* prev = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setAccessibleName(QStringLiteral("前の月"));
    if (auto* next = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setAccessibleName(QStringLiteral("次の月"));
    // The month is named the Japanese way, "2027年3月"; the calendar's own month and year buttons
    // put the month first and would offer months outside the range. The arrows (and Page Up and
    // Page Down in the grid) are all a range of one year needs.
    for (const char* name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
        if (auto* button = calendar_->findChild<QToolButton*>(QLatin1String(name))) {
            button->setFocusPolicy(Qt::NoFocus);
            button->hide();
        }
    }
    monthLabel_ = plainLabel(QString(), calendar_);
    monthLabel_->setObjectName(QStringLiteral("ShownMonth"));
    monthLabel_->setFont(app_fonts::ui(15, QFont::Bold));
    monthLabel_->setAlignment(Qt::AlignCenter);
    if (auto* bar = calendar_->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        if (auto* row = qobject_cast<QBoxLayout*>(bar->layout()))
            row->insertWidget(row->count() / 2, monthLabel_, 1);
    }
    const auto nameMonth = [this](int year, int month) {
        monthLabel_->setText(QStringLiteral("%1年%2月").arg(year).arg(month));
    };
    connect(calendar_, &QCalendarWidget::currentPageChanged, monthLabel_, nameMonth);
    nameMonth(calendar_->yearShown(), calendar_->monthShown());
    connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] {
        date_ = calendar_->selectedDate();
        error_->hide();
    });
    connect(calendar_, &QCalendarWidget::currentPageChanged, this, &DateTimePickerDialog::markDaysOutOfRange);
    // Enter on a day means "this one": the same as "設定する".
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate) { confirm(); });
    column->addWidget(calendar_, 1);

    addDivider(*column);
    timeLabel_ = plainLabel(QStringLiteral("実行時刻"), this);
    timeLabel_->setFont(app_fonts::ui(14, QFont::Bold));
    column->addWidget(timeLabel_);

    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(10);
    clockIcon_ = new QLabel(this);
    clockIcon_->setFixedSize(24, 24);
    timeRow->addWidget(clockIcon_);
    const QTime startTime = start.time();
    hour_ = twoDigitBox(24, QStringLiteral("時"), this);
    hour_->setCurrentIndex(startTime.hour());
    timeRow->addWidget(hour_);
    colon_ = plainLabel(QStringLiteral(":"), this);
    colon_->setFont(app_fonts::ui(24, QFont::Bold));
    timeRow->addWidget(colon_);
    minute_ = twoDigitBox(60, QStringLiteral("分"), this);
    minute_->setCurrentIndex(startTime.minute());
    timeRow->addWidget(minute_);
    timeRow->addStretch(1);
    column->addLayout(timeRow);

    error_ = plainLabel(QString(), this);
    error_->setObjectName(QStringLiteral("PickerError"));
    error_->setWordWrap(true);
    error_->setFont(app_fonts::ui(13));
    error_->hide();
    column->addWidget(error_);
    // A message about a choice goes once the choice changes.
    for (QComboBox* box : {hour_, minute_})
        connect(box, &QComboBox::currentIndexChanged, error_, &QWidget::hide);

    const Buttons buttons = addButtons(*column, QStringLiteral("設定する"));
    cancel_ = buttons.cancel;
    confirm_ = buttons.action;
    connect(confirm_, &QPushButton::clicked, this, &DateTimePickerDialog::confirm);

    calendar_->setFocus();
    connect(&AppTheme::instance(), &AppTheme::changed, this, &DateTimePickerDialog::applyTheme);
    applyTheme();
}

QTime DateTimePickerDialog::selectedTime() const
{
    return QTime(hour_->currentIndex(), minute_->currentIndex());
}

void DateTimePickerDialog::confirm()
{
    const QString problem = problemWith(date_, selectedTime(), clock_.now());
    if (!problem.isEmpty()) {
        showProblem(problem);
        return;
    }
    result_ = QDateTime(date_, selectedTime());
    accept();
}

void DateTimePickerDialog::showProblem(const QString& text)
{
    error_->setText(text);
    error_->show();
}

void DateTimePickerDialog::markDaysOutOfRange()
{
    // The calendar draws the days it will not let be chosen like the others; they are greyed
    // here so that what cannot be clicked does not look clickable.
    const ColorScheme& colors = AppTheme::instance().colors();
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat faint;
    faint.setForeground(AppTheme::withOpacity(colors.onSurface, 0.30));
    const QDate first(calendar_->yearShown(), calendar_->monthShown(), 1);
    // The page shows up to six weeks from the Sunday on or before the first of the month.
    const QDate from = first.addDays(-(first.dayOfWeek() % 7));
    for (QDate day = from; day < from.addDays(42); day = day.addDays(1)) {
        if (day < firstDay_ || day > lastDay_)
            calendar_->setDateTextFormat(day, faint);
    }
    // Today is underlined so the start of the range is easy to find.
    QTextCharFormat today = calendar_->dateTextFormat(firstDay_);
    today.setFontWeight(QFont::Bold);
    today.setFontUnderline(true);
    calendar_->setDateTextFormat(firstDay_, today);
}

void DateTimePickerDialog::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    clockIcon_->setPixmap(icons::pixmap(u"schedule", 24, colors.onSurfaceVariant, devicePixelRatio()));
    // By the sheet: the program's sheet gives every widget its text colour, over any palette.
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));

    // The calendar on the panel's own ground: its cells, header and navigation bar have no
    // background of their own.
    QPalette palette = calendar_->palette();
    for (const auto role : {QPalette::Base, QPalette::AlternateBase, QPalette::Window})
        palette.setColor(role, colors.surfaceContainerLow);
    palette.setColor(QPalette::Text, colors.onSurface);
    palette.setColor(QPalette::Disabled, QPalette::Text, AppTheme::withOpacity(colors.onSurface, 0.30));
    palette.setColor(QPalette::Highlight, colors.primary);
    palette.setColor(QPalette::HighlightedText, colors.onPrimary);
    calendar_->setPalette(palette);
    calendar_->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: transparent; }"
                       "QCalendarWidget QToolButton { color: %1; background: transparent; border: none; "
                       "border-radius: 8px; padding: 4px 8px; font-weight: 600; }"
                       "QCalendarWidget QToolButton:hover { background: %2; }"
                       "QCalendarWidget QToolButton:focus { border: 2px solid %3; padding: 2px 6px; }"
                       "QCalendarWidget QAbstractItemView { background: %4; border: none; outline: 0; "
                       "selection-background-color: %3; selection-color: %5; }"
                       // The calendar greys the days of the months before and after with the
                       // disabled text colour, which the program's sheet otherwise sets to the
                       // ordinary one.
                       "QCalendarWidget QAbstractItemView:disabled { color: %6; }"
                       "QCalendarWidget QAbstractItemView:focus { border: 2px solid %3; border-radius: 8px; }")
            .arg(colors.onSurface.name(),
                 AppTheme::withOpacity(colors.primary, 0.10).name(QColor::HexArgb),
                 colors.primary.name(),
                 colors.surfaceContainerLow.name(),
                 colors.onPrimary.name(),
                 AppTheme::withOpacity(colors.onSurface, 0.30).name(QColor::HexArgb)));
    // A list of twelve that scrolls, not all sixty stacked over the whole screen.
    for (QComboBox* box : {hour_, minute_})
        box->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    if (auto* prev = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setIcon(icons::icon(u"chevron_left", 22, colors.onSurface));
    if (auto* next = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(icons::icon(u"chevron_right", 22, colors.onSurface));

    QTextCharFormat header;
    header.setForeground(colors.onSurfaceVariant);
    header.setFontWeight(QFont::DemiBold);
    calendar_->setHeaderTextFormat(header);
    QTextCharFormat weekday;
    weekday.setForeground(colors.onSurface);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        calendar_->setWeekdayTextFormat(static_cast<Qt::DayOfWeek>(day), weekday);
    markDaysOutOfRange();
    update();
}
