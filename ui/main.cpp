/*
 * Builds the fixed-size launcher window: a banner across the top, five large tool buttons that
 * each have a bold caption and description lines beside them, and a small about button in the
 * bottom-right corner. The constructor places every widget and wires each button's click to its
 * own handler. Three handlers ask the window factory for a tool window and hand it to RunModal.
 * The other handlers run the about dialog, open the help file from the application folder, or pass
 * the web address to the platform shell.
 */
#include "main.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include "HtmlHelp.h"
#include "JpegImage.h"
#include "Links.h"
#include "System.h"
#include "WindowFactory.h"
#include "about.h"
#include "standard/DiskParam.h"

// Global pointer to the launcher window; it starts as null and nothing in this file assigns it.
TfrmVtMain* frmVtMain = nullptr;

namespace {

// Fixed client size; the constructor locks the window to it and the banner spans the full width.
constexpr int kClientWidth = 551;
constexpr int kClientHeight = 377;
// Tool buttons are 60 px squares holding 48 px glyphs; AddTool starts the text column 6 px past a
// button's right edge.
constexpr int kButtonSize = 60;
constexpr int kGlyphSize = 48;

// Tries each theme name in order and returns the first icon the desktop theme provides; when none
// match, the widget style's stock pixmap is used instead.
QIcon ThemeIcon(const QStringList& names, QStyle::StandardPixmap fallback, const QWidget* w) {
    for (const QString& n : names) {
        QIcon icon = QIcon::fromTheme(n);
        if (!icon.isNull()) return icon;
    }
    return w->style()->standardIcon(fallback);
}

}  // namespace

// The flags give no maximize button, which suits the fixed size set below.
TfrmVtMain::TfrmVtMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmVtMain"));
    setFixedSize(kClientWidth, kClientHeight);
    QPalette pal = palette();
    // Auto-fill makes the parts of the window that no widget covers paint white.
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // The launcher's texts are laid out for an 8-point face.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kClientWidth, 74);
    // The banner is 74 px tall, so the first row of tools starts below it at y 100.
    Image1->setPixmap(QPixmap::fromImage(ui::LoadJpegResource(QStringLiteral(":/art/banner.jpg"))));

    // Two columns at x 20 and 289, with rows 93 px apart (100, 193, 286); the caption of the first
    // button starts at 20 + 60 + 6 = 86.
    SpeedButton1 = AddTool(20, 100, {QStringLiteral("edit-undo"), QStringLiteral("user-trash")},
                           QStringLiteral("Standard Recovery"),
                           {QStringLiteral("To recover deleted files from logical"), QStringLiteral("drives.")});
    SpeedButton2 = AddTool(20, 193, {QStringLiteral("system-search"), QStringLiteral("edit-find")},
                           QStringLiteral("Advanced Recovery"),
                           {QStringLiteral("To recover files from formatted, "),
                            QStringLiteral("deleted partitions; To recover files"),
                            QStringLiteral("which can't be found in Std mode.")});
    SpeedButton3 = AddTool(20, 286, {QStringLiteral("drive-harddisk")}, QStringLiteral("IDE HDD Health Diagnosis"),
                           {QStringLiteral("Report health status of hard drives by"),
                            QStringLiteral("analyzing S.M.A.R.T. data.")});
    SpeedButton4 = AddTool(289, 100, {QStringLiteral("help-browser"), QStringLiteral("system-help")},
                           QStringLiteral("Help & Menual"), {QStringLiteral("Vantrel's help file.")});
    SpeedButton6 = AddTool(289, 193, {QStringLiteral("web-browser"), QStringLiteral("emblem-web")},
                           QStringLiteral("Vantrel On The Web"), {QStringLiteral("Know more about Vantrel.")});
    // AddTool does not name its buttons, so the names are set here.
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton6->setObjectName(QStringLiteral("SpeedButton6"));

    // The about button is built by hand because it has no caption labels; at 514,341 and 25 px
    // square it ends 12 px from the right edge and 11 px from the bottom.
    SpeedButton7 = new QToolButton(this);
    SpeedButton7->setObjectName(QStringLiteral("SpeedButton7"));
    SpeedButton7->setAutoRaise(true);
    SpeedButton7->setGeometry(514, 341, 25, 25);
    SpeedButton7->setIconSize(QSize(16, 16));
    SpeedButton7->setIcon(ThemeIcon({QStringLiteral("help-about")}, QStyle::SP_MessageBoxInformation, this));
    SpeedButton7->setToolTip(QStringLiteral("About Vantrel"));

    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmVtMain::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmVtMain::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmVtMain::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TfrmVtMain::SpeedButton4Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TfrmVtMain::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &TfrmVtMain::SpeedButton7Click);

    // Centers the window on the primary screen's free area; with no primary screen it keeps its
    // default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Returns only the button so the caller can name and connect it; the caption and description
// labels become children of the window and are not kept.
QToolButton* TfrmVtMain::AddTool(int left, int top, const QStringList& icons, const QString& title,
                                 const QStringList& description) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);  // flat until the mouse is over it
    button->setGeometry(left, top, kButtonSize, kButtonSize);
    button->setIconSize(QSize(kGlyphSize, kGlyphSize));
    button->setIcon(ThemeIcon(icons, QStyle::SP_DriveHDIcon, this));
    button->setToolTip(title);

    const int textLeft = left + kButtonSize + 6;
    auto* caption = new QLabel(title, this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->move(textLeft, top + 6);
    caption->adjustSize();
    // Line spacing comes from the window's 8-point regular font plus 1 px, not from the bold
    // caption's font.
    const int lineHeight = QFontMetrics(font()).height() + 1;
    // Descriptions start 4 px below the caption, e.g. top 100 gives a caption at 106 and a first
    // line at 110 plus the caption height.
    int y = top + 6 + caption->height() + 4;
    // One label per string, each sized to its text with no wrapping; an empty list adds no lines.
    for (const QString& line : description) {
        auto* label = new QLabel(line, this);
        label->move(textLeft, y);
        label->adjustSize();
        y += lineHeight;
    }
    return button;
}

// Each tool handler creates a new window from the factory on every click.
void TfrmVtMain::SpeedButton1Click() { ui::RunModal(ui::CreateToolWindow(ui::TTool::StandardRecovery)); }

void TfrmVtMain::SpeedButton2Click() { ui::RunModal(ui::CreateToolWindow(ui::TTool::AdvancedRecovery)); }

void TfrmVtMain::SpeedButton3Click() { ui::RunModal(ui::CreateToolWindow(ui::TTool::HealthDiagnosis)); }

// A new about dialog is built on each click and handed to RunModal as a unique_ptr.
void TfrmVtMain::SpeedButton7Click() { ui::RunModal(std::make_unique<TfrmAbout>()); }

// The help path is AppDir with the file name appended directly, with no separator added here.
void TfrmVtMain::SpeedButton4Click() {
    // The whole help file, in a window of its own; a missing file shows
    // nothing.
    ui::HtmlHelp(nullptr, AppDir + "Vantrel.chm", std::string());
}

void TfrmVtMain::SpeedButton6Click() { platform::ShellOpen(ui::kWebSite); }
