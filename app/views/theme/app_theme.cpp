/*
 * Turns one colour scheme into the look of the whole application: default font, palette and style
 * sheet. apply is the entry point: it stores the brightness, takes the scheme from colors(),
 * passes it to paletteFor and styleSheet, sets the results on the application and then emits
 * changed(). The style sheet starts as text with @names in it, which styleSheet replaces with
 * colours written out by css. Palette and sheet draw on the same scheme but choose their colours
 * separately, so a changed role may need an edit in both.
 */
#include "views/theme/app_theme.h"

#include "views/theme/app_fonts.h"

#include <QApplication>
#include <QPalette>

namespace {

// Writes a colour the way Qt style sheets read it. The alpha goes out as an integer from 0 to 255:
// @scrollHandle, at opacity 0.25, ends in 64.
QString css(const QColor& color)
{
    // The #rrggbb form has no place for transparency, so a tint written that way would come out
    // solid.
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Serves whatever is painted from the palette and not by a style sheet rule, such as placeholder
// text and links.
QPalette paletteFor(const ColorScheme& c)
{
    QPalette palette;
    palette.setColor(QPalette::Window, c.surface);
    palette.setColor(QPalette::WindowText, c.onSurface);
    palette.setColor(QPalette::Base, c.surfaceContainer);
    palette.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
    palette.setColor(QPalette::Text, c.onSurface);
    palette.setColor(QPalette::PlaceholderText, AppTheme::withOpacity(c.onSurfaceVariant, 0.6));
    palette.setColor(QPalette::Button, c.surfaceContainerHigh);
    palette.setColor(QPalette::ButtonText, c.onSurface);
    palette.setColor(QPalette::Highlight, c.primary);
    palette.setColor(QPalette::HighlightedText, c.onPrimary);
    palette.setColor(QPalette::ToolTipBase, c.inverseSurface);
    palette.setColor(QPalette::ToolTipText, c.inverseOnSurface);
    palette.setColor(QPalette::Link, c.primary);
    palette.setColor(QPalette::BrightText, c.error);
    // setColor without a group sets the role for all groups, so the disabled colours have to come
    // after the calls above, which would otherwise overwrite them. The opacity 0.38 is also that
    // of @disabledFg in the style sheet.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, AppTheme::withOpacity(c.onSurface, 0.38));
    return palette;
}

} // namespace

// The object is built on the first call and then shared by all callers, along with the brightness
// it holds.
AppTheme& AppTheme::instance()
{
    static AppTheme theme;
    return theme;
}

// The opacity, from 0 to 1, replaces the alpha that color had and is not multiplied with it: a
// colour at 0.5 passed with 0.10 comes out at 0.10, not 0.05.
QColor AppTheme::withOpacity(const QColor& color, qreal opacity)
{
    QColor result = color;
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

// Needs the application object and belongs on the GUI thread, as it changes the font, palette and
// style sheet of all widgets.
void AppTheme::apply(QApplication& application, bool dark)
{
    // Setting a style sheet restyles every widget, so a repeated call with the same brightness
    // stops here and emits nothing. applied_ lets the first call through even when dark equals the
    // value dark_ starts with.
    if (applied_ && dark == dark_)
        return;
    // Stored before colors() is called, which is given no brightness of its own, and before
    // changed(), so a slot that calls apply again with the same value returns at once.
    dark_ = dark;
    applied_ = true;
    // The bundled families have to be registered before ui() names them in the application font
    // below.
    app_fonts::ensureLoaded();
    const ColorScheme& scheme = colors();
    QApplication::setFont(app_fonts::ui());
    QApplication::setPalette(paletteFor(scheme));
    application.setStyleSheet(styleSheet(scheme));
    // Comes last, so that directly connected slots find the new font, palette and style sheet in
    // place.
    emit changed();
}

// One text of rules serves both brightnesses. Its box sizes are sums to keep when editing: an
// outlined button has 1 + 8 pixels of border and padding above its content, and 2 + 7 with the
// focus ring; the radio indicator is 14 + 2 + 2 = 18 pixels wide, so radius 9 makes it a circle.
// Of rules with equal weight the later wins: a checked cron toggle stays @primary under the
// pointer because :checked follows :hover. Qt matches properties when it polishes a widget, so one
// changed later needs a new polish.
QString AppTheme::styleSheet(const ColorScheme& c)
{
    // Object names and dynamic properties used below:
    //   #TitleBar, #Sidebar, #PageArea      the main layout's regions
    //   [role="pageTitle"]                  a page's heading
    //   [role="muted"], [role="faint"]      secondary and tertiary text
    //   QPushButton[variant="filled"|"outlined"|"text"]
    //   QFrame[role="card"]                 a raised container
    //   [error="true"]                      an input whose form field shows an error
    //   QFrame[role="diffTable"], QLabel[role="diffHeader"|"diffLabel"|"diffCell"|"diffEmptyCell"],
    //   QFrame[role="historyDivider"]       a task's history and its diff tables
    //   QLabel[role="error"]                a message in the error colour
    QString sheet = QStringLiteral(R"(
QWidget { color: @onSurface; }
QWidget#MainWindow, QWidget#PageArea { background: @surface; }
QWidget#TitleBar { background: @surface; }
QWidget#Sidebar { background: @low; border-right: 1px solid @outlineVariant; }
QLabel[role="pageTitle"] { font-size: 22px; font-weight: 700; }
QLabel[role="muted"] { color: @onSurfaceVariant; }
QLabel[role="faint"] { color: @faint; font-size: 11px; }
QFrame[role="card"] { background: @container; border: 1px solid @outlineVariant; border-radius: 12px; }
QToolTip { background: @inverseSurface; color: @inverseOnSurface; border: none; padding: 4px 8px; }
/* 40-pixel pills: with a 20-pixel radius Qt draws square corners unless the height fits it
   (content 22/24 + padding 16 + border 2/0). */
QPushButton { border-radius: 20px; padding: 8px 20px; font-weight: 600; min-height: 22px; }
QPushButton[variant="filled"] { background: @primary; color: @onPrimary; border: none; min-height: 24px; }
QPushButton[variant="filled"]:hover { background: @primaryHover; }
QPushButton[variant="filled"]:disabled { background: @disabledBg; color: @disabledFg; }
QPushButton[variant="outlined"] { background: transparent; color: @primary; border: 1px solid @outline; }
QPushButton[variant="outlined"]:hover { background: @primaryTint; }
QPushButton[variant="outlined"]:disabled { color: @disabledFg; border-color: @disabledBg; }
QPushButton[variant="text"] { background: transparent; color: @primary; border: none; padding: 8px 12px; min-height: 24px; }
QPushButton[variant="text"]:hover { background: @primaryTint; }
/* The keyboard focus: a 2-pixel ring, its extra width taken from the padding so nothing moves. */
QPushButton[variant="filled"]:focus { border: 2px solid @onSurface; padding: 6px 18px; }
QPushButton[variant="outlined"]:focus { border: 2px solid @primary; padding: 7px 19px; }
QPushButton[variant="text"]:focus { border: 2px solid @primary; padding: 6px 10px; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
    background: @container; border: 1px solid @outline; border-radius: 8px; padding: 6px 10px;
    selection-background-color: @primary; selection-color: @onPrimary; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus { border: 2px solid @primary; }
/* A form field with an error (FormField sets the property on its input). */
QLineEdit[error="true"], QPlainTextEdit[error="true"], QTextEdit[error="true"], QSpinBox[error="true"], QComboBox[error="true"] {
    border: 2px solid @error; }
QProgressBar { background: @high; border: none; border-radius: 3px; max-height: 6px; min-height: 6px; }
QProgressBar::chunk { background: @primary; border-radius: 3px; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @scrollHandle; border-radius: 4px; min-height: 32px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: @scrollHandle; border-radius: 4px; min-width: 32px; margin: 2px; }
QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page { background: none; border: none; width: 0; height: 0; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/theme/combo_arrow_@scheme.png); width: 16px; height: 16px; }
QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px; border: 2px solid @onSurfaceVariant; background: transparent; }
QRadioButton::indicator:checked { border: 2px solid @primary;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 @primary, stop:0.5 @primary, stop:0.56 transparent, stop:1 transparent); }
QRadioButton::indicator:focus { border-color: @primary; }
QRadioButton::indicator:disabled { border-color: @disabledFg; }
/* A section of a form page (the task edit screen). */
QFrame[role="section"] { background: @low; border: 1px solid @outlineVariant; border-radius: 12px; }
QWidget#TaskEditButtons { border-top: 1px solid @outlineVariant; }
/* The cron field's day, weekday and month toggles and its status box. Sizes are given here, not
   only by setFixedSize: the minimum height every push button gets above would replace them. The
   sizes are of the content, inside the 1-pixel border: 36 pixels in all. */
QPushButton[role="cronToggle"] { background: @container; color: @onSurface; border: 1px solid @outlineVariant;
    padding: 0; font-weight: 500; min-height: 34px; max-height: 34px; min-width: 34px; max-width: 34px; }
QPushButton[role="cronToggle"][shape="circle"] { border-radius: 18px; }
QPushButton[role="cronToggle"][shape="square"] { border-radius: 8px; }
QPushButton[role="cronToggle"][shape="wide"] { border-radius: 8px; min-width: 62px; max-width: 62px; }
QPushButton[role="cronToggle"]:hover { background: @primaryTint; }
QPushButton[role="cronToggle"]:checked { background: @primary; color: @onPrimary; border: 1px solid @primary; font-weight: 700; }
QPushButton[role="cronToggle"]:focus { border: 2px solid @primary; }
QPushButton[role="cronToggle"]:checked:focus { border: 2px solid @onSurface; }
QFrame#CronStatusBox { background: @low; border: 1px solid @outlineVariant; border-radius: 10px; }
QLabel[role="cronValid"] { color: #10B981; }
QLabel[role="cronInvalid"] { color: #EF4444; }
QLabel[role="cronFixed"] { background: @high; color: @onSurfaceVariant; border: 1px solid @outlineVariant; border-radius: 8px; }
QMenu { background: @container; border: 1px solid @outlineVariant; padding: 4px; }
QMenu::item { padding: 6px 20px; border-radius: 4px; }
QMenu::item:selected { background: @primaryTint; }
/* The history's diff table: a rounded frame, a line above every row. */
QFrame[role="diffTable"] { border: 1px solid @outlineVariant; border-radius: 8px; background: transparent; }
QLabel[role="diffHeader"] { color: @onSurfaceVariant; font-size: 12px; font-weight: 700; padding: 6px 10px; }
QLabel[role="diffLabel"], QLabel[role="diffCell"], QLabel[role="diffEmptyCell"] {
    border-top: 1px solid @outlineVariant; padding: 6px 10px; }
QLabel[role="diffLabel"] { font-weight: 700; }
QLabel[role="diffEmptyCell"] { color: @onSurfaceVariant; }
QLabel[role="error"] { color: @error; }
QFrame[role="historyDivider"] { background: @outlineVariant; border: none; max-height: 1px; min-height: 1px; }
/* The log screens: card lists painted by their delegates, the red "クリア", thin dividers, the
   detail dialog's badges and its output area, which stays near-black in both themes. */
QListView[role="cardList"] { background: transparent; border: none; }
QPushButton[variant="text"][tone="danger"] { color: @error; }
QPushButton[variant="text"][tone="danger"]:hover { background: @errorTint; }
QWidget[role="divider"] { background: @outlineVariant; }
QComboBox[role="filter"] { padding-right: 32px; }
QComboBox[role="filter"]::drop-down { border: none; width: 32px; }
QComboBox[role="filter"]::down-arrow { image: none; width: 0; height: 0; }
QLabel[role="logBadge"] { background: @high; border-radius: 6px; padding: 3px 8px; }
QWidget[role="logOutputArea"] { background: #0E0E10; border-radius: 10px; }
QPlainTextEdit[role="logOutput"] { background: #0E0E10; color: rgba(255, 255, 255, 178); border: none; padding: 4px;
    selection-background-color: rgba(255, 255, 255, 60); selection-color: #FFFFFF; }
QPlainTextEdit[role="logOutput"][tone="error"] { color: #F87171; }
QTabBar[role="logTabs"]::tab { background: transparent; color: rgba(255, 255, 255, 140); border: none;
    border-bottom: 2px solid transparent; padding: 8px 14px; font-weight: 600; }
QTabBar[role="logTabs"]::tab:selected { color: #6EE7B7; border-bottom: 2px solid #6EE7B7; }
QTabBar[role="logTabs"]::tab:hover { color: rgba(255, 255, 255, 220); }
/* A failure told inside a dialog: red text in a red-tinted box. */
QFrame[role="errorBox"] { background: @errorTint; border: 1px solid @error; border-radius: 8px; }
QFrame[role="errorBox"] QLabel { color: @error; }
)");
    // Holds the colour for each name in the sheet except @scheme; a name missing here would stay
    // in the sheet as text. @high is surfaceContainerHighest, not the surfaceContainerHigh that
    // the palette gives buttons. The hover fill goes opposite ways: lighter(110) multiplies the
    // HSV value by 1.1 in the dark scheme, darker(115) divides it by 1.15 in the light one, so
    // that a value of 230 becomes 200.
    const std::pair<QString, QColor> values[] = {
        {QStringLiteral("@onSurfaceVariant"), c.onSurfaceVariant},
        {QStringLiteral("@onSurface"), c.onSurface},
        {QStringLiteral("@surface"), c.surface},
        {QStringLiteral("@low"), c.surfaceContainerLow},
        {QStringLiteral("@container"), c.surfaceContainer},
        {QStringLiteral("@high"), c.surfaceContainerHighest},
        {QStringLiteral("@outlineVariant"), c.outlineVariant},
        {QStringLiteral("@outline"), c.outline},
        {QStringLiteral("@faint"), withOpacity(c.onSurface, 0.45)},
        {QStringLiteral("@inverseSurface"), c.inverseSurface},
        {QStringLiteral("@inverseOnSurface"), c.inverseOnSurface},
        {QStringLiteral("@onPrimary"), c.onPrimary},
        {QStringLiteral("@primaryHover"), c.dark ? c.primary.lighter(110) : c.primary.darker(115)},
        {QStringLiteral("@primaryTint"), withOpacity(c.primary, 0.10)},
        {QStringLiteral("@primary"), c.primary},
        {QStringLiteral("@errorTint"), withOpacity(c.error, 0.10)},
        {QStringLiteral("@error"), c.error},
        {QStringLiteral("@disabledBg"), withOpacity(c.onSurface, 0.12)},
        {QStringLiteral("@disabledFg"), withOpacity(c.onSurface, 0.38)},
        {QStringLiteral("@scrollHandle"), withOpacity(c.onSurface, 0.25)},
    };
    // Longer names first where one is the prefix of another (@onSurfaceVariant before @onSurface,
    // @primaryHover/@primaryTint before @primary): the table is ordered that way.
    // The drop-down arrow is a picture per brightness (a style sheet cannot colour an image).
    sheet.replace(QStringLiteral("@scheme"), c.dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // Each pass replaces a name wherever its letters occur, also inside longer names: with
    // @primary first, @primaryTint would become a colour followed by "Tint". The colours put in
    // hold no @, so a later pass cannot alter an earlier result.
    for (const auto& [name, color] : values)
        sheet.replace(name, css(color));
    // No @ is left by now: @scheme was filled before the loop, and the table covers every other
    // name the sheet uses.
    return sheet;
}
