/*
 * Builds the recovery main window for both the standard and the advanced variant: a constant table
 * per variant gives the object names, captions, menus, status-panel widths, list columns and
 * settings rows that the build steps turn into widgets. The constructor runs BuildActions,
 * BuildToolBars, BuildPanes, BuildStatusBar and BuildPopups in that order, and the later steps
 * look actions up by name in the map the first one fills. The two vertical splitters keep the
 * drive-tree pane and the lower right pane at one shared height, held in paneHeight_. The first
 * show loads the settings, calls the subclass's ShowContent, creates the hex view over HexBuffer
 * and starts the one-shot prompt blink. Closing saves the settings, and Back and Forward turn
 * History's positions into folder-tree nodes through AbsoluteIndex and NodeAt.
 */
#include "RecoveryFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QThread>
#include <QTreeWidgetItemIterator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "Colors.h"
#include "HtmlHelp.h"
#include "WinApi.h"
#include "standard/DiskParam.h"

namespace ui {

namespace {

// These values are colour references that FromColorRef turns into the window, toolbar and
// page-frame backgrounds.
constexpr std::uint32_t kWindowColor = 0xF8E4D8;
constexpr std::uint32_t kCoolBarColor = 0xD8E9EC;
constexpr std::uint32_t kPageFrameColor = 0xF7D1BB;
// Shared by the drive pane's prompt strip and the lower pane's message strip, so both strips line
// up.
constexpr int kStripHeight = 20;
// Used both as the timer's delay after the first show and as each half (text shown, then cleared)
// of one blink in BlinkDrivePrompt.
constexpr int kBlinkMs = 300;
// Held as UTF-8 and read with QString::fromUtf8, unlike the Latin-1 captions elsewhere in this
// file.
const char* const kDrivePrompt = " 请选择一个驱动器扫描。";

// Fields are positional in TFrameVariant's order. Across its lists, an empty name means a
// separator and an empty shortcut or icon means none. In the popup tail, the acScan32 entry's name
// equals its action's name, so BuildPopups adds that action itself. Openparentdirectory1 has no
// action, so it gets a plain item of its own.
const TFrameVariant kStandardVariant{
    TFrameKind::Standard,
    "Vantrel - Standard Recovery",
    "ToolBar3",
    "ToolBar1",
    {"&File", "&Options", "&Help"},
    "Ctrl+U",
    "Ctrl+H",
    {{"Scan", "Re-scan", "", "view-refresh"},
     {"Stop", "Stop", "", "process-stop"},
     {"Recover", "Recover", "", "document-save"},
     {"Up", "Up", "", "go-up"},
     {"Back", "Back", "", "go-previous"},
     {"Forward", "Forward", "", "go-next"},
     {"acScan32", "Scan32", "", "edit-find"},
     {"help", "Content", "F1", "help-browser"},
     {"acClose", "Close", "Ctrl+X", "window-close"}},
    {{"Scan", "Re-scan", "Scan drive to retrieve lost files"},
     {"Stop", "Stop", "Stop current process"},
     {"Recover", "Recover", "Recover checked files"},
     {"", "", ""},
     {"acScan32", "Scan32", "Scan damaged directory to retrieve files"},
     {"", "", ""},
     {"Up", "Up", "Up"},
     {"Back", "Back", ""},
     {"Forward", "Forward", ""}},
    {"Scan", "Stop", "", "Recover", "", "acClose"},
    {{"N4", "Open destination directory after recovery"}},
    {"Scan", "Stop"},
    "help",
    "acClose",
    "Panel2",
    "Splitter2",
    "Panel3",
    "Panel4",
    "Treeview2",
    "Splitter3",
    "Panel18",
    "Panel19",
    "Panel20",
    "StatusBar1",
    {92, 280, 300},
    " Directory",
    false,
    {"File", "Type", "Status", "Size", "Created"},
    "Vantrel.ini",
    "StdRecovery.htm",
    StandardSettings(),
    true,
    "Back",
    "Forward",
    "PopupMenu1",
    {{"", "", ""}, {"acScan32", "Scan32", "acScan32"}, {"Openparentdirectory1", "Open parent directory", ""}},
    "Panel21",
    false,
    false,
};

// Its menu shortcuts are empty, so BuildToolBars makes no QShortcut for Options or Help. Its one
// popup-tail entry, Openparentdirectory1, differs from its action's name acToParent, so
// BuildPopups makes a separate item that runs acToParent. That item follows acToParent's enabled
// state.
const TFrameVariant kAdvancedVariant{
    TFrameKind::Advanced,
    "Vantrel - Advanced Recovery",
    "ToolBar1",
    "ToolBar3",
    {"File", "Options", "Help"},
    "",
    "",
    {{"Scan", "Re-scan", "", "view-refresh"},
     {"Stop", "Stop", "", "process-stop"},
     {"Recover", "Recover", "", "document-save"},
     {"Backward", "Backward", "", "go-previous"},
     {"Forward", "Fore", "", "go-next"},
     {"PartiScan", "SmartScan", "", "drive-harddisk"},
     {"acToParent", "", "", "go-up"},
     {"acHelp", "Content", "F1", "help-browser"},
     {"acClose", "Close", "Ctrl+X", "window-close"}},
    {{"Scan", "Re-scan", "Scan drive to retrieve lost files"},
     {"PartiScan", "SmartScan", "Scan physical drive to retrieve lost partitions"},
     {"Stop", "Stop", "Stop current process"},
     {"Recover", "Recover", "Recover checked files"},
     {"", "", ""},
     {"Backward", "Back", ""},
     {"Forward", "Foreward", ""}},
    {"Scan", "Stop", "", "Recover", "", "acClose"},
    {{"Showntfolder", "Show NTFS folders"}, {"OpenDir", "Open destination directory after recovery"}},
    {"Scan", "Stop", "", "PartiScan"},
    "acHelp",
    "acClose",
    "Panel4",
    "Splitter3",
    "Panel8",
    "Panel9",
    "TreeView2",
    "Splitter2",
    "Panel3",
    "Panel5",
    "Panel10",
    "StatusBarEx1",
    {147, 312, 50},
    "",
    true,
    {"Name", "Type", "Size", "Created", "Accessed"},
    "advrec.ini",
    "AdvRecovery.htm",
    AdvancedSettings(),
    false,
    "Backward",
    "Forward",
    "PopupMenu2",
    {{"Openparentdirectory1", "Open parent directory", "acToParent"}},
    "Panel11",
    true,
    true,
};

// Without setAutoFillBackground a plain QWidget does not paint its palette's Window colour, and
// the parent's background would show through.
void Paint(QWidget* w, std::uint32_t colorRef) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, FromColorRef(colorRef));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Trees draw their selected node themselves (TTreeNodeDelegate); the
// toolkit's own selection colours stay out of sight.
void UseNodeDelegate(QTreeWidget* tree, bool plainFirstNode) {
    // The delegate is parented to the tree, so the tree deletes it.
    tree->setItemDelegate(new TTreeNodeDelegate(plainFirstNode, tree));
    // A tree control's nodes share one height: the toolkit measures one
    // node instead of laying out the text of every node it shows or opens.
    tree->setUniformRowHeights(true);
    // The highlight takes the base colour and the highlighted text takes the normal text colour,
    // in active and inactive groups alike. The toolkit's selection band therefore draws the same
    // as an unselected row.
    QPalette pal = tree->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, pal.color(g, QPalette::Base));
        pal.setColor(g, QPalette::HighlightedText, pal.color(g, QPalette::Text));
    }
    tree->setPalette(pal);
}

// A splitter that says when it has laid out its panes for a new size.
class TPaneSplitter : public QSplitter {
public:
    // resized is called after every resize of the splitter; both splitters built in BuildPanes
    // pass KeepPaneHeights.
    TPaneSplitter(Qt::Orientation o, QWidget* parent, std::function<void()> resized)
        : QSplitter(o, parent), resized_(std::move(resized)) {}

protected:
    // The base class lays out the panes first, so the callback reads the sizes the splitter has
    // just given them.
    void resizeEvent(QResizeEvent* e) override {
        QSplitter::resizeEvent(e);
        resized_();
    }

private:
    std::function<void()> resized_;
};

// Pages are added in call order, so the page index equals the order of MakePage calls.
// TabSet1Click relies on this, because it uses the tab index as the page index.
QWidget* MakePage(QStackedWidget* book, const char* name) {
    auto* page = new QWidget(book);
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    book->addWidget(page);
    return page;
}

// Gives null for an unknown name. OpenDestDir and UpdateNavButtons check for it.
QAction* Named(const std::map<QString, QAction*>& items, const QString& name) {
    auto it = items.find(name);
    return it == items.end() ? nullptr : it->second;
}

// An item or button of its own caption that runs an action and follows its
// enabled state.
void RunsAction(QAction* item, QAction* target) {
    // enabledChanged fires only on a change, so the current state is copied once here. Without
    // this copy, an item made while its target is disabled would start enabled.
    item->setEnabled(target->isEnabled());
    QObject::connect(item, &QAction::triggered, target, &QAction::trigger);
    QObject::connect(target, &QAction::enabledChanged, item, &QAction::setEnabled);
}

}  // namespace

// Every kind other than Standard gets the advanced table.
const TFrameVariant& FrameVariant(TFrameKind kind) {
    return kind == TFrameKind::Standard ? kStandardVariant : kAdvancedVariant;
}

// variant_ refers to one of the two static tables, which outlive every window.
TRecoveryFrame::TRecoveryFrame(TFrameKind kind, QWidget* parent)
    : QMainWindow(parent), AppDirectory(::AppDir), variant_(FrameVariant(kind)) {
    setObjectName(kind == TFrameKind::Standard ? QStringLiteral("frmQuickMain") : QStringLiteral("frmAdvMain"));
    setWindowTitle(QString::fromLatin1(variant_.caption));
    resize(798, 568);
    setWindowState(Qt::WindowMaximized);
    Paint(this, kWindowColor);
    // BlinkDrivePrompt pauses through Wait. By default, Wait blocks the calling thread for the
    // given number of milliseconds.
    Wait = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };

    // The order matters. Toolbars, menus and popups look up actions that BuildActions made.
    // BuildPopups uses ListView1 and ListView3, which BuildPanes creates. The status bar must
    // exist before its progress bar is placed.
    BuildActions();
    BuildToolBars();
    BuildPanes();
    BuildStatusBar();
    BuildPopups();

    // The timer is started at the end of the first showEvent and stopped in Timer1Timer, so it
    // fires once.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kBlinkMs);
    connect(Timer1, &QTimer::timeout, this, &TRecoveryFrame::Timer1Timer);

    // These lookups take the action names from the variant table. A name missing from that table's
    // action list would give a null sender here.
    connect(Action(QString::fromLatin1(variant_.helpAction)), &QAction::triggered, this, &TRecoveryFrame::HelpExecute);
    connect(Action(QString::fromLatin1(variant_.closeAction)), &QAction::triggered, this, &TRecoveryFrame::CloseExecute);
    connect(Action(QString::fromLatin1(variant_.backAction)), &QAction::triggered, this, &TRecoveryFrame::BackExecute);
    connect(Action(QString::fromLatin1(variant_.forwardAction)), &QAction::triggered, this,
            &TRecoveryFrame::ForwardExecute);
    // The file list asks the frame through RowsLocked, which a subclass overrides.
    ListView1->SetRowsLocked([this] { return RowsLocked(); });
    // After a drag, the other splitter is matched, and paneHeight_ takes the new height.
    // KeepPaneHeights then restores the user's choice, not the loaded one, on later relayouts.
    connect(LeftSplitter, &QSplitter::splitterMoved, this, [this] {
        LeftSplitterMoved();
        paneHeight_ = DrivePaneHeight();
    });
    connect(RightSplitter, &QSplitter::splitterMoved, this, [this] {
        RightSplitterMoved();
        paneHeight_ = LowerPaneHeight();
    });

    // Only the standard window keeps its history and settings file from construction. The advanced
    // one gets History in showEvent and opens the settings file afresh on each load and save.
    if (kind == TFrameKind::Standard) {
        // Created with the window; a file that cannot be read gives the
        // defaults later, so nothing here can fail.
        History = std::make_unique<TRecentFiles>();
        IniFile = std::make_unique<platform::TIniFile>(IniPath());
    }
}

TRecoveryFrame::~TRecoveryFrame() = default;

// The directory and the file name are joined by plain concatenation, with no separator added.
std::string TRecoveryFrame::IniPath() const { return AppDirectory + variant_.iniFile; }

QAction* TRecoveryFrame::Action(const QString& name) const { return Named(actions_, name); }

QAction* TRecoveryFrame::OptionItem(const QString& name) const { return Named(options_, name); }

// The option's name depends on the kind: "N4" in the standard window, "OpenDir" in the advanced
// one. A missing item counts as unchecked.
bool TRecoveryFrame::OpenDestDir() const {
    QAction* item = OptionItem(Kind() == TFrameKind::Standard ? QStringLiteral("N4") : QStringLiteral("OpenDir"));
    return item && item->isChecked();
}

// Action captions are read as Latin-1, and option captions as UTF-8. The option items are only
// made checkable here; ApplySettings sets their state.
void TRecoveryFrame::BuildActions() {
    for (const TActionDef& def : variant_.actions) {
        auto* action = new QAction(QString::fromLatin1(def.caption), this);
        action->setObjectName(QString::fromLatin1(def.name));
        // The first character is tested, so an empty string means no icon. The same test on the
        // shortcut means none is set.
        if (*def.icon) action->setIcon(QIcon::fromTheme(QString::fromLatin1(def.icon)));
        if (*def.shortcut) {
            action->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Adding the action to the window makes its shortcut work even when the action sits in no
        // visible menu or toolbar.
        addAction(action);  // its shortcut works in the whole window
        actions_[action->objectName()] = action;
    }
    for (const auto& [name, caption] : variant_.optionItems) {
        auto* item = new QAction(QString::fromUtf8(caption), this);
        item->setObjectName(QString::fromLatin1(name));
        item->setCheckable(true);
        options_[item->objectName()] = item;
    }
}

// Two toolbar rows are built. The first acts as a menu bar, made of text-only tool buttons that
// each pop up a QMenu. The second holds icon buttons that mirror the actions.
void TRecoveryFrame::BuildToolBars() {
    auto* menuBar = new QToolBar(this);
    menuBar->setObjectName(QString::fromLatin1(variant_.menuToolBar));
    menuBar->setMovable(false);
    menuBar->setFloatable(false);
    menuBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Paint(menuBar, kCoolBarColor);
    addToolBar(Qt::TopToolBarArea, menuBar);

    // A non-empty shortcut makes a window-wide QShortcut that opens the button's menu. For
    // example, in the standard window, Ctrl+U opens Options and Ctrl+H opens Help.
    auto addMenu = [&](const char* caption, const char* shortcut) {
        auto* menu = new QMenu(QString::fromUtf8(caption), this);
        auto* button = new QToolButton(menuBar);
        button->setText(QString::fromUtf8(caption));
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setAutoRaise(true);
        menuBar->addWidget(button);
        if (*shortcut) {
            auto* sc = new QShortcut(QKeySequence(QString::fromLatin1(shortcut)), this);
            connect(sc, &QShortcut::activated, button, &QToolButton::showMenu);
        }
        return menu;
    };
    // The File menu never has a shortcut. Its entries come from the variant's fileMenu list, where
    // an empty name becomes a separator.
    QMenu* file = addMenu(variant_.menus[0], "");
    for (const char* name : variant_.fileMenu) {
        if (*name) file->addAction(Action(QString::fromLatin1(name)));
        else file->addSeparator();
    }
    QMenu* options = addMenu(variant_.menus[1], variant_.optionsShortcut);
    for (const auto& item : variant_.optionItems) options->addAction(OptionItem(QString::fromLatin1(item.first)));
    QMenu* help = addMenu(variant_.menus[2], variant_.helpShortcut);
    help->addAction(Action(QString::fromLatin1(variant_.helpAction)));

    // The break puts the action toolbar on its own row below the menu row.
    addToolBarBreak(Qt::TopToolBarArea);
    auto* actionBar = new QToolBar(this);
    actionBar->setObjectName(QString::fromLatin1(variant_.actionToolBar));
    actionBar->setMovable(false);
    actionBar->setFloatable(false);
    actionBar->setIconSize(QSize(24, 24));
    actionBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Paint(actionBar, kCoolBarColor);
    addToolBar(Qt::TopToolBarArea, actionBar);
    for (const TToolButtonDef& def : variant_.toolButtons) {
        if (!*def.action) {
            actionBar->addSeparator();
            continue;
        }
        // A button of its own caption and hint that runs the action and
        // follows its enabled state (the icon theme greys disabled images).
        QAction* target = Action(QString::fromLatin1(def.action));
        // The button is a separate QAction, so its caption may differ from the action's. For
        // example, the advanced window's "Backward" action gets a button captioned "Back".
        auto* button = new QAction(target->icon(), QString::fromLatin1(def.caption), actionBar);
        button->setObjectName(QStringLiteral("btn") + target->objectName());
        // The hint is the button's tooltip, as on a Windows toolbar; the
        // status panels keep what the window wrote there.
        button->setToolTip(QString::fromLatin1(*def.hint ? def.hint : def.caption));
        RunsAction(button, target);
        actionBar->addAction(button);
        // The map is keyed by the target action's name, not the button's "btn" name.
        // UpdateNavButtons looks buttons up by the back and forward action names.
        toolButtons_[target->objectName()] = button;
    }
}

// The left side holds the folder tree above the drive pane, and the right side holds the file list
// above the lower pane. In both splitters, index 1 is the pane whose height is shared.
void TRecoveryFrame::BuildPanes() {
    auto* central = new QWidget(this);
    Paint(central, kWindowColor);
    auto* centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    // Panes cannot be collapsed to zero, so the size setters below always have two non-empty panes
    // to divide.
    MainSplitter = new QSplitter(Qt::Horizontal, central);
    MainSplitter->setObjectName(QStringLiteral("Splitter1"));
    MainSplitter->setHandleWidth(4);
    MainSplitter->setChildrenCollapsible(false);
    centralLayout->addWidget(MainSplitter);

    // Left: folder tree over the drive-tree pane.
    LeftPane = new QWidget(MainSplitter);
    LeftPane->setObjectName(QString::fromLatin1(variant_.leftPane));
    auto* leftLayout = new QVBoxLayout(LeftPane);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    // TPaneSplitter calls KeepPaneHeights on every resize, for example when the window manager
    // maximises the window after the settings were read.
    LeftSplitter = new TPaneSplitter(Qt::Vertical, LeftPane, [this] { KeepPaneHeights(); });
    LeftSplitter->setObjectName(QString::fromLatin1(variant_.leftSplitter));
    LeftSplitter->setHandleWidth(3);
    LeftSplitter->setChildrenCollapsible(false);
    leftLayout->addWidget(LeftSplitter);

    TreeView1 = new QTreeWidget(LeftSplitter);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UseNodeDelegate(TreeView1, variant_.plainFirstFolderNode);
    // These two nodes are the tree's top-level items, in this order. AbsoluteIndex counts Scan
    // Results and its descendants before Find Results.
    ScanResultsNode = new QTreeWidgetItem(TreeView1, QStringList(QStringLiteral("Scan Results")));
    FindResultsNode = new QTreeWidgetItem(TreeView1, QStringList(QStringLiteral("Find Results")));

    // The drive pane is the splitter's second child, which DrivePaneHeight reads as sizes index 1.
    DrivePane = new QWidget(LeftSplitter);
    DrivePane->setObjectName(QString::fromLatin1(variant_.drivePane));
    auto* driveLayout = new QVBoxLayout(DrivePane);
    driveLayout->setContentsMargins(0, 0, 0, 0);
    driveLayout->setSpacing(0);
    PromptStrip = new QLabel(DrivePane);
    PromptStrip->setObjectName(QString::fromLatin1(variant_.promptStrip));
    PromptStrip->setFixedHeight(kStripHeight);
    QFont bold = PromptStrip->font();
    bold.setBold(true);
    PromptStrip->setFont(bold);
    QPalette red = PromptStrip->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    PromptStrip->setPalette(red);
    driveLayout->addWidget(PromptStrip);
    DriveTree = new QTreeWidget(DrivePane);
    DriveTree->setObjectName(QString::fromLatin1(variant_.driveTree));
    DriveTree->setHeaderHidden(true);
    DriveTree->setRootIsDecorated(false);  // no lines or button at the root
    DriveTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UseNodeDelegate(DriveTree, true);
    MyComputerNode = new QTreeWidgetItem(DriveTree, QStringList(QStringLiteral("My Computer")));
    MyComputerNode->setIcon(0, QIcon::fromTheme(QStringLiteral("computer")));
    MyComputerNode->setExpanded(true);
    driveLayout->addWidget(DriveTree);
    // Built from the variant's name list, where an empty name becomes a separator. It pops up at
    // the clicked point, mapped from viewport to screen coordinates.
    DriveTreePopup = new QMenu(this);
    for (const char* name : variant_.driveTreePopup) {
        if (*name) DriveTreePopup->addAction(Action(QString::fromLatin1(name)));
        else DriveTreePopup->addSeparator();
    }
    DriveTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DriveTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { DriveTreePopup->popup(DriveTree->viewport()->mapToGlobal(p)); });
    // On a resize, the extra height goes to the folder tree and the drive pane keeps its height.
    // RightSplitter does the same below, so the two lower panes stay level.
    LeftSplitter->setStretchFactor(0, 1);
    LeftSplitter->setStretchFactor(1, 0);

    // Right: file list over the lower pane.
    RightSplitter = new TPaneSplitter(Qt::Vertical, MainSplitter, [this] { KeepPaneHeights(); });
    RightSplitter->setObjectName(QString::fromLatin1(variant_.rightSplitter));
    RightSplitter->setHandleWidth(3);
    RightSplitter->setChildrenCollapsible(false);
    const TListKind listKind = variant_.kind == TFrameKind::Standard ? TListKind::Standard : TListKind::Advanced;
    // The list and the search and log views are built for the same list kind as the window.
    ListView1 = new TFileListView(listKind, variant_.fileColumns, RightSplitter);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    QuickMain::SetHeaderImages(ListView1, &SortArrowImages());

    // The lower pane is RightSplitter's second child, which LowerPaneHeight reads as sizes index
    // 1.
    LowerPane = new QWidget(RightSplitter);
    LowerPane->setObjectName(QString::fromLatin1(variant_.lowerPane));
    auto* lowerLayout = new QVBoxLayout(LowerPane);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);

    auto* strip = new QWidget(LowerPane);
    strip->setFixedHeight(kStripHeight);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 0, 2, 0);
    MessageStrip = new QLabel(strip);
    MessageStrip->setObjectName(QString::fromLatin1(variant_.messageStrip));
    stripLayout->addWidget(MessageStrip, 1);
    // Only the advanced window has the file-system selector. In the standard window, FsSelector
    // and the radio buttons are never created.
    if (variant_.kind == TFrameKind::Advanced) {
        FsSelector = new QWidget(strip);
        FsSelector->setObjectName(QStringLiteral("Panel7"));
        FsSelector->setToolTip(QStringLiteral("File System Selector"));
        auto* selLayout = new QHBoxLayout(FsSelector);
        selLayout->setContentsMargins(0, 0, 0, 0);
        RadioButton1 = new QRadioButton(QStringLiteral("0 FAT Entry(ies) Found"), FsSelector);
        RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
        RadioButton2 = new QRadioButton(QStringLiteral("0 NTFS Entry(ies) Found"), FsSelector);
        RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
        selLayout->addWidget(RadioButton1);
        selLayout->addWidget(RadioButton2);
        stripLayout->addWidget(FsSelector);
    }
    lowerLayout->addWidget(strip);

    PageFrame = new QWidget(LowerPane);
    PageFrame->setObjectName(QString::fromLatin1(variant_.pageFrame));
    Paint(PageFrame, kPageFrameColor);
    auto* frameLayout = new QVBoxLayout(PageFrame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    Notebook1 = new QStackedWidget(PageFrame);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    frameLayout->addWidget(Notebook1);
    lowerLayout->addWidget(PageFrame, 1);

    // The order of pages is Property (0), HexView (1), Search (2), Event Log (3). It matches the
    // tab order of TabSet1 below.
    PropertiesPage = MakePage(Notebook1, "Property");
    ListView2 = new TPropertyList(PropertiesPage);
    PropertiesPage->layout()->addWidget(ListView2);
    HexPage = MakePage(Notebook1, "HexView");
    HexPanel = new QWidget(HexPage);
    HexPanel->setObjectName(QString::fromLatin1(variant_.hexPanel));
    // HexPanel only hosts the hex view, which showEvent creates inside it later.
    Paint(HexPanel, 0xFFFFFF);  // the window colour
    auto* hexLayout = new QVBoxLayout(HexPanel);
    hexLayout->setContentsMargins(0, 0, 0, 0);
    HexPage->layout()->addWidget(HexPanel);
    FindPage = MakePage(Notebook1, "Search");
    // The search controls need more room than a small window's lower pane
    // has: they scroll rather than widen the window.
    auto* searchScroll = new QScrollArea(FindPage);
    searchScroll->setFrameShape(QFrame::NoFrame);
    searchScroll->setWidgetResizable(true);
    SearchPage = new TSearchPage(listKind);
    searchScroll->setWidget(SearchPage);
    FindPage->layout()->addWidget(searchScroll);
    // When the variant asks for it, Return in the search box clicks the search button.
    if (variant_.enterFinds) connect(SearchPage->Edit1, &QLineEdit::returnPressed, SearchPage->Button1, &QPushButton::click);
    LogPage = MakePage(Notebook1, "Event Log");
    ListView3 = new TEventLogView(listKind, LogPage);
    LogPage->layout()->addWidget(ListView3);

    // The four tabs map one-to-one, in order, to the four notebook pages.
    TabSet1 = new QTabBar(LowerPane);
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    TabSet1->setShape(QTabBar::TriangularSouth);
    TabSet1->setDrawBase(false);
    for (const char* caption : {"   Properties   ", "   Hex View   ", "    Find    ", "  Application Log  "})
        TabSet1->addTab(QString::fromLatin1(caption));
    connect(TabSet1, &QTabBar::currentChanged, this, [this] { TabSet1Click(); });
    lowerLayout->addWidget(TabSet1);

    // The file list and the right side take any extra space. The lower pane and the left pane keep
    // their sizes as the window grows.
    RightSplitter->setStretchFactor(0, 1);
    RightSplitter->setStretchFactor(1, 0);
    MainSplitter->setStretchFactor(0, 0);
    MainSplitter->setStretchFactor(1, 1);
}

// There is one status panel per width in the variant, and only the first gets text. For example,
// the standard window has 92, 280 and 300 pixels, with " Directory" in panel 0. The progress bar
// lies over panel 1 and is hidden unless the variant shows progress.
void TRecoveryFrame::BuildStatusBar() {
    StatusBar = new TStatusBarEx(this);
    StatusBar->setObjectName(QString::fromLatin1(variant_.statusBar));
    for (std::size_t i = 0; i < variant_.panelWidths.size(); ++i)
        StatusBar->AddPanel(variant_.panelWidths[i], i == 0 ? QString::fromLatin1(variant_.firstPanelText) : QString());
    setStatusBar(StatusBar);
    ProgressBar1 = new QProgressBar(StatusBar);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    StatusBar->PlaceOverPanel(ProgressBar1, 1);
    ProgressBar1->setVisible(variant_.progressShown);
}

// A positive override wins; otherwise the window's screen, then the primary screen, is used. With
// no screen at all, the width is 1024, as the height is 768 below.
int TRecoveryFrame::ScreenWidth() const {
    if (ScreenWidthOverride > 0) return ScreenWidthOverride;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1024;
}

int TRecoveryFrame::ScreenHeight() const {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 768;
}

// QList::value gives 0 for a missing index, so these never index out of range.
int TRecoveryFrame::LeftPaneWidth() const { return MainSplitter->sizes().value(0); }
int TRecoveryFrame::DrivePaneHeight() const { return LeftSplitter->sizes().value(1); }
int TRecoveryFrame::LowerPaneHeight() const { return RightSplitter->sizes().value(1); }

// The total is widened to at least w+1, so the right pane keeps at least one pixel. For example,
// sizes 300+500 with w=250 give {250, 550}, and w=1000 gives a total of 1001 and {1000, 1}.
void TRecoveryFrame::SetLeftPaneWidth(int w) {
    w = std::max(0, w);  // a damaged file's negative size shrinks the pane away, no further
    QList<int> sizes = MainSplitter->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), w + 1);
    MainSplitter->setSizes({w, std::max(1, total - w)});
}

// The same rule applies, with the drive pane as the second size. For example, 400+200 with h=150
// gives {450, 150}.
void TRecoveryFrame::SetDrivePaneHeight(int h) {
    h = std::max(0, h);
    QList<int> sizes = LeftSplitter->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), h + 1);
    LeftSplitter->setSizes({std::max(1, total - h), h});
}

// The right splitter keeps its own total height and gives the drive pane's height to its lower
// pane. For example, a right total of 600 and h=150 give {450, 150}.
void TRecoveryFrame::LeftSplitterMoved() {
    // The lower right pane follows the drive-tree pane.
    QList<int> right = RightSplitter->sizes();
    const int total = right.value(0) + right.value(1);
    const int h = DrivePaneHeight();
    RightSplitter->setSizes({std::max(1, total - h), h});
}

void TRecoveryFrame::KeepPaneHeights() {
    // The settings are read while the window still has its design size, and
    // a window manager maximises it later: the panes may not have had room
    // for their height then, and each splitter would keep what it got. Both
    // panes take the one height again whenever a splitter is laid out anew,
    // as far as both have room for it.
    if (paneHeight_ <= 0 || keepingHeights_) return;
    keepingHeights_ = true;
    SetDrivePaneHeight(paneHeight_);
    LeftSplitterMoved();
    // If the right side could not give the full height, the drive pane drops to what the lower
    // pane got, so both end up equal. For example, paneHeight_ 300 with a lower pane of 250 sets
    // the drive pane to 250.
    if (LowerPaneHeight() < DrivePaneHeight()) SetDrivePaneHeight(LowerPaneHeight());
    keepingHeights_ = false;
}

// This mirrors LeftSplitterMoved: the drive pane takes the lower pane's height within the left
// splitter's total.
void TRecoveryFrame::RightSplitterMoved() {
    QList<int> left = LeftSplitter->sizes();
    const int total = left.value(0) + left.value(1);
    const int h = LowerPaneHeight();
    LeftSplitter->setSizes({std::max(1, total - h), h});
}

// The settings rows name lists 1 to 3. Any other number gives null, which the column-width case in
// ApplySettings skips.
QTreeView* TRecoveryFrame::List(int n) const {
    switch (n) {
    case 1: return ListView1;
    case 2: return ListView2;
    case 3: return ListView3;
    default: return nullptr;
    }
}

// values is read in parallel with the variant's settings table, one value per row by index. The
// pane rows are applied first and the rest in a second pass.
void TRecoveryFrame::ApplySettings(const std::vector<int>& values) {
    const auto table = variant_.settings;
    // The panes first (the left splitter's handler right after the height),
    // then the column widths, then the options.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].target == TSettingTarget::LeftPaneWidth) SetLeftPaneWidth(values[i]);
        if (table[i].target == TSettingTarget::DrivePaneHeight) {
            SetDrivePaneHeight(values[i]);
            LeftSplitterMoved();
            // paneHeight_ is set before KeepPaneHeights, which would otherwise see the old value;
            // a non-positive value makes it return without change.
            paneHeight_ = values[i];
            KeepPaneHeights();
        }
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TSettingRow& row = table[i];
        switch (row.target) {
        case TSettingTarget::ColumnWidth:
            // A negative width read from the file becomes 0, and a row naming an unknown list is
            // skipped.
            if (QTreeView* list = List(row.list)) list->setColumnWidth(row.column, std::max(0, values[i]));
            break;
        case TSettingTarget::OpenDestDir:
            OptionItem(Kind() == TFrameKind::Standard ? QStringLiteral("N4") : QStringLiteral("OpenDir"))
                ->setChecked(values[i] != 0);
            break;
        case TSettingTarget::ShowNtFolder:
            if (QAction* item = OptionItem(QStringLiteral("Showntfolder"))) item->setChecked(values[i] != 0);
            break;
        default: break;
        }
    }
}

// This produces one value per settings row, in table order, so WriteSettings stores what
// ApplySettings reads back.
std::vector<int> TRecoveryFrame::LiveSettings() const {
    std::vector<int> values;
    for (const TSettingRow& row : variant_.settings) {
        switch (row.target) {
        case TSettingTarget::ColumnWidth: values.push_back(List(row.list)->columnWidth(row.column)); break;
        case TSettingTarget::LeftPaneWidth: values.push_back(LeftPaneWidth()); break;
        case TSettingTarget::DrivePaneHeight: values.push_back(DrivePaneHeight()); break;
        case TSettingTarget::OpenDestDir: values.push_back(OpenDestDir() ? 1 : 0); break;
        case TSettingTarget::ShowNtFolder: {
            QAction* item = OptionItem(QStringLiteral("Showntfolder"));
            values.push_back(item && item->isChecked() ? 1 : 0);
            break;
        }
        }
    }
    return values;
}

// The standard window reuses its IniFile and makes one again if it is gone. The advanced window
// reads a new TIniFile each time. The screen size is passed so the defaults can depend on it.
void TRecoveryFrame::LoadSettings() {
    // Reading never fails: a missing file, section or key gives defaults.
    if (Kind() == TFrameKind::Standard) {
        if (!IniFile) IniFile = std::make_unique<platform::TIniFile>(IniPath());
        ApplySettings(ReadSettings(*IniFile, variant_.settings, ScreenWidth(), ScreenHeight()));
    } else {
        const platform::TIniFile ini(IniPath());
        ApplySettings(ReadSettings(ini, variant_.settings, ScreenWidth(), ScreenHeight()));
    }
}

// The standard window saves nothing once IniFile is gone. UpdateFile writes the file; until then,
// WriteSettings only fills the in-memory object.
void TRecoveryFrame::SaveSettings() {
    // Errors (a read-only program folder) are ignored: the window closes.
    try {
        if (Kind() == TFrameKind::Standard) {
            if (!IniFile) return;
            WriteSettings(*IniFile, variant_.settings, LiveSettings());
            IniFile->UpdateFile();
        } else {
            platform::TIniFile ini(IniPath());
            WriteSettings(ini, variant_.settings, LiveSettings());
            ini.UpdateFile();
        }
    } catch (const std::exception&) {
    }
}

// Only the first show does this setup; later shows, after a minimise for instance, only run the
// base handler. The variant's flag decides whether settings load before ShowContent or after the
// progress bar is placed.
void TRecoveryFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (shown_) return;
    shown_ = true;
    if (variant_.settingsFirst) LoadSettings();
    ShowContent();
    HexView = CreateHexView(HexPanel);
    // Colour references for the address, hex and character columns, converted like the window
    // colours.
    HexView->SetAddressColor(FromColorRef(0xFF5356));
    HexView->SetHexDataColor(FromColorRef(0x808080));
    HexView->SetAnsiCharColor(FromColorRef(0x808080));
    HexView->SetData(HexBuffer.data());
    HexView->SetDataSize(static_cast<std::int32_t>(HexBuffer.size()));
    HexView->SetCursorLine(0);
    HexView->SetShowAddress(true);
    // The advanced window gets its history here. UpdateNavButtons then disables Back and Forward
    // while the history is empty.
    if (!History) History = std::make_unique<TRecentFiles>();
    UpdateNavButtons();
    if (variant_.progressShown) {
        // The bar's width by the system's version: 305 pixels from Windows
        // XP (5.1) on, 310 before, as the status bar's themes differ.
        win::OSVERSIONINFOA v{};
        v.dwOSVersionInfoSize = sizeof v;
        const bool xpOrLater = win::GetVersionExA(&v) &&
                               (v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1));
        StatusBar->PlaceOverPanel(ProgressBar1, 1, xpOrLater ? 305 : 310);
    }
    if (!variant_.settingsFirst) LoadSettings();
    // The prompt blinks 300 ms later, once the window has been painted.
    Timer1->start();
}

// The standard window refuses to close while the Busy callback reports true. An empty callback
// never blocks. FreeEngine runs before the settings are saved. IniFile is reset only after
// SaveSettings has used it.
void TRecoveryFrame::closeEvent(QCloseEvent* e) {
    if (Kind() == TFrameKind::Standard) {
        if (Busy && Busy()) {
            e->ignore();
            return;
        }
        FreeEngine();
        e->accept();
        SaveSettings();
        IniFile.reset();
        History.reset();
        return;
    }
    SaveSettings();
    e->accept();
}

// Every other event goes to QMainWindow unchanged.
bool TRecoveryFrame::event(QEvent* e) {
    // A menu item or button under the mouse sends its status tip here; the
    // main window would show it over the status panels, wiping the scan's
    // progress text, the folder and the item counts while the mouse rests.
    if (e->type() == QEvent::StatusTip) return true;
    return QMainWindow::event(e);
}

void TRecoveryFrame::Timer1Timer() {
    Timer1->stop();  // once, 300 ms after the window was shown
    BlinkDrivePrompt(2);
}

// processEvents lets pending paints finish first. Each repaint draws at once because Wait blocks
// the event loop. The strip ends cleared, and n=2 takes about 1200 ms.
void TRecoveryFrame::BlinkDrivePrompt(int n) {
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents();
        PromptStrip->setText(QString::fromUtf8(kDrivePrompt));
        PromptStrip->repaint();
        Wait(kBlinkMs);
        PromptStrip->clear();
        PromptStrip->repaint();
        Wait(kBlinkMs);
    }
}

// The help file's path is the program directory plus the file name; the variant chooses the topic.
void TRecoveryFrame::HelpExecute() { HtmlHelp(this, AppDirectory + "Vantrel.chm", variant_.helpTopic); }

void TRecoveryFrame::CloseExecute() {
    // The standard window's refusal while busy lies in closeEvent, which
    // every way of closing passes.
    close();
}

void TRecoveryFrame::WriteGreeting() {
    // UTF-8, the program's text encoding, which the character column reads:
    // 16 asterisks, the thanks (24 bytes), 14 asterisks, zeros to 64 bytes.
    HexBuffer.fill(0);
    const std::string banner = std::string(16, '*') + "感谢你使用 Vantrel." + std::string(14, '*');
    // The copy is clamped to 64 bytes, so a longer banner is cut off rather than written past the
    // first 64 bytes.
    std::memcpy(HexBuffer.data(), banner.data(), std::min<std::size_t>(banner.size(), 64));
}

// Clears the property values, puts the greeting back in the hex buffer, scrolls the hex view to
// the top and empties the message strip.
void TRecoveryFrame::ClearPreview() {
    ListView2->ClearValues();
    WriteGreeting();
    ResetHexView();
    MessageStrip->clear();
}

// Does nothing before the first show has created the hex view. Otherwise it scrolls to the first
// line and repaints at once.
void TRecoveryFrame::ResetHexView() {
    if (!HexView) return;
    HexView->WMVScroll(THexDump::sbThumbPosition, 0);
    HexView->viewport()->repaint();
}

QAction* TRecoveryFrame::PopupItem(const QString& name) const { return Named(popupItems_, name); }

QAction* TRecoveryFrame::ToolButton(const QString& action) const { return Named(toolButtons_, action); }

// The file-list popup holds four check items on ListView1, a separator, Recover, then the
// variant's tail. In the tail, an empty name gives a separator. A name equal to its action's name
// adds that action itself. Any other entry gets its own item, which runs and mirrors the action
// when it has one. popupItems_ keys these items for PopupItem.
void TRecoveryFrame::BuildPopups() {
    FileListPopup = new QMenu(this);
    FileListPopup->setObjectName(QString::fromLatin1(variant_.fileListPopup));
    auto addItem = [this](const char* name, const char* caption) {
        auto* item = FileListPopup->addAction(QString::fromLatin1(caption));
        item->setObjectName(QString::fromLatin1(name));
        popupItems_[item->objectName()] = item;
        return item;
    };
    connect(addItem("Check1", "Check"), &QAction::triggered, this, [this] { ListView1->CheckSelected(true); });
    connect(addItem("UnCheck1", "Uncheck"), &QAction::triggered, this, [this] { ListView1->CheckSelected(false); });
    connect(addItem("Checkall1", "Check all"), &QAction::triggered, this, [this] { ListView1->CheckAll(true); });
    connect(addItem("Uncheckall1", "Uncheck all"), &QAction::triggered, this, [this] { ListView1->CheckAll(false); });
    FileListPopup->addSeparator();
    FileListPopup->addAction(Action(QStringLiteral("Recover")));
    for (const TPopupItemDef& def : variant_.fileListPopupTail) {
        if (!*def.name) {
            FileListPopup->addSeparator();
            continue;
        }
        QAction* target = *def.action ? Action(QString::fromLatin1(def.action)) : nullptr;
        if (target && QString::fromLatin1(def.name) == target->objectName()) {
            FileListPopup->addAction(target);
            continue;
        }
        QAction* item = addItem(def.name, def.caption);
        if (target) RunsAction(item, target);
    }
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { FileListPopup->popup(ListView1->viewport()->mapToGlobal(p)); });

    // The log view's popup has one item that clears the application log.
    PopupMenu5 = new QMenu(this);
    PopupMenu5->setObjectName(QStringLiteral("PopupMenu5"));
    QAction* clear = PopupMenu5->addAction(QStringLiteral("Clear Logs"));
    clear->setObjectName(QStringLiteral("ClearLogs1"));
    connect(clear, &QAction::triggered, this, &TRecoveryFrame::ClearLogs1Click);
    ListView3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu5->popup(ListView3->viewport()->mapToGlobal(p)); });
}

// The tab index is the page index. Find (2) resets the search page. Properties (0) and Hex View
// (1) refresh from the current file-list click through the virtual ListView1Click. The log page
// (3) needs nothing.
void TRecoveryFrame::TabSet1Click() {
    MessageStrip->clear();
    const int page = TabSet1->currentIndex();
    Notebook1->setCurrentIndex(page);
    switch (page) {
    case 2: SearchPage->Reset(); break;
    case 0:
    case 1: ListView1Click(nullptr); break;
    default: break;
    }
}

void TRecoveryFrame::GoTo(bool forward) {
    // Nothing happens while rows are locked, when no history exists, or when the history cannot
    // move that way.
    if (RowsLocked() || !History || !(forward ? History->CanForward : History->CanBack)) return;
    std::int32_t position = -1;
    if (forward) History->Forward(position);
    else History->Back(position);
    // Only positions above 0 are shown, and index 0 is the Scan Results node itself. NodeAt gives
    // null for a position past the tree's last node, and that step is skipped.
    if (position > 0)
        if (QTreeWidgetItem* node = NodeAt(TreeView1, position)) ShowHistoryNode(node);
    UpdateNavButtons();
}

void TRecoveryFrame::BackExecute() { GoTo(false); }
void TRecoveryFrame::ForwardExecute() { GoTo(true); }

void TRecoveryFrame::UpdateNavButtons() {
    // The buttons, not the actions: the menu-less actions stay enabled.
    if (QAction* back = ToolButton(QString::fromLatin1(variant_.backAction))) back->setEnabled(History && History->CanBack);
    // With no History, both buttons are disabled.
    if (QAction* fwd = ToolButton(QString::fromLatin1(variant_.forwardAction)))
        fwd->setEnabled(History && History->CanForward);
}

void TRecoveryFrame::ClearLogs1Click() { ListView3->Clear(); }

// Gives the node's position in a pre-order walk of the whole tree, counting collapsed nodes too,
// or -1 for a null or detached node. Example: Scan Results holds A (with child a1) and B, followed
// by Find Results. For B, one earlier sibling subtree of 2 plus 1 for its parent gives 3. For Find
// Results, Scan Results' subtree of 4 gives 4.
int TRecoveryFrame::AbsoluteIndex(const QTreeWidgetItem* node) {
    if (!node || !node->treeWidget()) return -1;
    // Nodes before it: every earlier sibling with all its descendants, and
    // each ancestor itself, level by level.
    const std::function<int(const QTreeWidgetItem*)> subtree = [&](const QTreeWidgetItem* n) {
        int count = 1;
        for (int i = 0; i < n->childCount(); ++i) count += subtree(n->child(i));
        return count;
    };
    int index = 0;
    for (const QTreeWidgetItem* n = node; n; n = n->parent()) {
        const QTreeWidgetItem* parent = n->parent();
        const int row = parent ? parent->indexOfChild(const_cast<QTreeWidgetItem*>(n))
                               : n->treeWidget()->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(n));
        for (int i = 0; i < row; ++i) index += subtree(parent ? parent->child(i) : n->treeWidget()->topLevelItem(i));
        if (parent) index += 1;
    }
    return index;
}

// QTreeWidgetItemIterator walks every item in pre-order, so this inverts AbsoluteIndex. A negative
// index, or one at or past the node count, gives null. A node's index shifts whenever nodes are
// added or removed before it.
QTreeWidgetItem* TRecoveryFrame::NodeAt(QTreeWidget* tree, int absoluteIndex) {
    if (!tree || absoluteIndex < 0) return nullptr;
    int left = absoluteIndex;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (left-- == 0) return *it;
    return nullptr;
}

}  // namespace ui
