// The window's controls, made from the form's description: the firmware file
// group's controls by their kind, the panes below it with Qt's layouts.

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

#include "shell/Anchors.h"
#include "shell/Controls.h"
#include "shell/DevGroup.h"
#include "shell/LogPane.h"
#include "shell/Main.h"

namespace zv {
namespace {

// Converts by explicit length, so the view needs no terminating null.
QString Caption(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Every description whose parent is GroupBox1 must be one of these four kinds: BuildControls uses
// the result without a null check.
QWidget* TMainForm::MakeGroupControl(const TFormControl& described) {
    const QRect rect(described.rect.left, described.rect.top, described.rect.width, described.rect.height);
    switch (described.kind) {
        case TControlKind::Label: {
            // Only the left and top come from the description here; a right-aligned label's text
            // keeps to its right side.
            QLabel* label = MakeLabel(GroupBox1, Caption(described.caption), described.rect.left, described.rect.top,
                                      described.font.pixels, described.font.bold);
            if (described.textAlign == TTextAlign::Right) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
            return label;
        }
        case TControlKind::ComboBox: {
            auto* box = new QComboBox(GroupBox1);
            // Editable with no completer and NoInsert: typed text never joins the list, which only
            // SetItems fills.
            box->setEditable(true);
            box->setCompleter(nullptr);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->setGeometry(rect);
            // The drop-down list may be wider than the box, so long paths can be read there.
            box->view()->setMinimumWidth(FILE_LIST_WIDTH);
            return box;
        }
        case TControlKind::Button: {
            auto* button = new QPushButton(Caption(described.caption), GroupBox1);
            button->setToolTip(Caption(described.hint));
            button->setGeometry(rect);
            return button;
        }
        case TControlKind::CheckBox: {
            auto* box = new QCheckBox(Caption(described.caption), GroupBox1);
            box->setFont(PixelFont(GroupBox1, described.font.pixels));
            box->setGeometry(rect);
            return box;
        }
        default: return nullptr;
    }
}

void TMainForm::BuildControls() {
    // The window font is set before any child exists, so children made afterwards start from it.
    QFont windowFont(RegisterWindowFonts());
    windowFont.setPixelSize(FORM_FONT_PIXELS);
    setFont(windowFont);
    resize(FORM_CLIENT_SIZE.width, FORM_CLIENT_SIZE.height);
    KeepMinimumOuterWidth();

    const TFormControl& group = Described(TControlId::GroupBox1);
    GroupBox1 = new QGroupBox(Caption(group.caption), this);
    GroupBox1->setFixedHeight(group.rect.height);
    // Width is the client width less a margin on each side. Example: a 600-pixel client and an
    // 8-pixel margin give 584. The layout resizes it later; the height stays fixed.
    GroupBox1->resize(FORM_CLIENT_SIZE.width - 2 * group.margin, group.rect.height);
    FControls[static_cast<size_t>(TControlId::GroupBox1)] = GroupBox1;
    FGroupAnchors = new TAnchors(GroupBox1);

    std::vector<const TFormControl*> tabStops;
    // Group children are made in description order; only right-anchored ones are registered with
    // FGroupAnchors, and only those with a non-negative tabOrder join the tab chain.
    for (const TFormControl& described : MainFormControls()) {
        if (described.parent != TControlId::GroupBox1) continue;
        QWidget* control = MakeGroupControl(described);
        control->setVisible(described.visible);
        FControls[static_cast<size_t>(described.id)] = control;
        if (described.anchors & akRight) FGroupAnchors->Add(control, described.anchors);
        if (described.tabOrder >= 0) tabStops.push_back(&described);
    }
    auto control = [this](TControlId id) { return FControls[static_cast<size_t>(id)]; };
    // The named fields are read back from FControls; each cast relies on the kind the description
    // gives that id.
    Label5 = static_cast<QLabel*>(control(TControlId::Label5));
    lblFirmwDate = static_cast<QLabel*>(control(TControlId::lblFirmwDate));
    Label2 = static_cast<QLabel*>(control(TControlId::Label2));
    lblFileVer = static_cast<QLabel*>(control(TControlId::lblFileVer));
    lblFileSha = static_cast<QLabel*>(control(TControlId::lblFileSha));
    // The SHA text can be selected with the mouse so it can be copied.
    lblFileSha->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label1 = static_cast<QLabel*>(control(TControlId::Label1));
    edFWFile = static_cast<QComboBox*>(control(TControlId::edFWFile));
    btnFwOpen = static_cast<QPushButton*>(control(TControlId::btnFwOpen));
    btnFwLoad = static_cast<QPushButton*>(control(TControlId::btnFwLoad));
    cbAutoWrite = static_cast<QCheckBox*>(control(TControlId::cbAutoWrite));
    cbWritelogToFile = static_cast<QCheckBox*>(control(TControlId::cbWritelogToFile));
    cbStartApp = static_cast<QCheckBox*>(control(TControlId::cbStartApp));

    BuildPanes();

    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    auto* groupRow = new QVBoxLayout;
    groupRow->setContentsMargins(group.margin, group.margin, group.margin, group.margin);
    groupRow->addWidget(GroupBox1);
    formLayout->addLayout(groupRow);
    // Stretch 1 gives Panel1 all height the fixed group box leaves.
    formLayout->addWidget(Panel1, 1);

    setTabOrder(GroupBox1, Panel1);
    // stable_sort keeps description order among equal tabOrder values. Example: tab orders 2, 0, 1
    // chain as 0 → 1 → 2, after GroupBox1 → Panel1.
    std::stable_sort(tabStops.begin(), tabStops.end(),
                     [](const TFormControl* a, const TFormControl* b) { return a->tabOrder < b->tabOrder; });
    for (size_t i = 1; i < tabStops.size(); ++i) setTabOrder(control(tabStops[i - 1]->id), control(tabStops[i]->id));

    DevTimer = new QTimer(this);
    DevTimer->setSingleShot(true);
    // A coarse timer may fire a few milliseconds early; discovery must not.
    DevTimer->setTimerType(Qt::PreciseTimer);
    ShutdownTimer = new QTimer(this);
    ShutdownTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the workers get their whole time.
    ShutdownTimer->setTimerType(Qt::PreciseTimer);
    // The batch timer keeps Qt's default timer type, since early firing only draws a batch sooner.
    FLogBatch = new QTimer(this);
    FLogBatch->setSingleShot(true);
}

void TMainForm::BuildPanes() {
    Panel1 = new QWidget(this);
    Splitter1 = new QSplitter(Qt::Vertical, Panel1);
    // The splitter handle is as thick as the Splitter1 description is high; SetLogPaneHeight
    // subtracts the same value.
    Splitter1->setHandleWidth(Described(TControlId::Splitter1).rect.height);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);

    ScrollBox1 = new QScrollArea;
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes DevPanel follow the scroll area's width; its minimum height is the
    // device area's height for no devices.
    ScrollBox1->setWidgetResizable(true);
    DevPanel = new QWidget;
    DevPanel->setObjectName("DevPanel");
    DevPanel->setMinimumHeight(DeviceAreaHeight(0));
    auto* stack = new QVBoxLayout(DevPanel);
    stack->setContentsMargins(DEV_GROUP_MARGIN, DEV_GROUP_MARGIN, DEV_GROUP_MARGIN, DEV_GROUP_MARGIN);
    // Panels are spaced at twice the margin around the stack.
    stack->setSpacing(2 * DEV_GROUP_MARGIN);
    stack->addStretch(1);
    ScrollBox1->setWidget(DevPanel);

    const TFormControl& log = Described(TControlId::reLog);
    reLog = new QPlainTextEdit;
    reLog->setReadOnly(true);
    reLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    // No wrapping and both scroll bars always on, so long lines scroll instead of folding.
    reLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reLog->setTabStopDistance(LOG_TAB_STOP);
    reLog->setFont(PixelFont(this, log.font.pixels));
    // TLogPane is parented to reLog and goes with it; the pane keeps at most LOG_PANE_MAX_LINES
    // blocks.
    FLogPane = new TLogPane(reLog, LOG_PANE_MAX_LINES);

    Splitter1->addWidget(ScrollBox1);
    Splitter1->addWidget(reLog);
    // Extra height goes to the device area; the log keeps the height it is given.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({DesignDeviceAreaHeight(), log.rect.height});

    const TFormControl& counters = Described(TControlId::lblCounters);
    lblCounters = new QLabel;
    lblCounters->setFont(PixelFont(this, counters.font.pixels));
    // The description's left and top are reused as right and bottom, so the text is padded evenly.
    lblCounters->setContentsMargins(counters.rect.left, counters.rect.top, counters.rect.left, counters.rect.top);
    reLog->setContextMenuPolicy(Qt::CustomContextMenu);
    // A menu is built for each request, run modally at the click and deleted after, taking its
    // reset action with it.
    connect(reLog, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = LogPaneMenu(position);
        menu->exec(reLog->viewport()->mapToGlobal(position));
        delete menu;
    });

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(Splitter1, 1);
    panelLayout->addWidget(lblCounters);

    // The pane widgets are stored by id so surface calls such as SetVisible and SetMinimumHeight
    // reach them.
    for (auto [id, widget] : {std::pair<TControlId, QWidget*>{TControlId::Panel1, Panel1},
                              {TControlId::Splitter1, Splitter1},
                              {TControlId::reLog, reLog},
                              {TControlId::lblCounters, lblCounters},
                              {TControlId::ScrollBox1, ScrollBox1},
                              {TControlId::DevPanel, DevPanel}})
        FControls[static_cast<size_t>(id)] = widget;
}

QMenu* TMainForm::LogPaneMenu(const QPoint& position) {
    // The pane's own menu, with the counters' reset appended after a separator.
    QMenu* menu = reLog->createStandardContextMenu(position);
    menu->addSeparator();
    QAction* reset = menu->addAction(TEXT_RESET_COUNTERS);
    connect(reset, &QAction::triggered, this, [this] { FPresenter->ResetCounters(); });
    return menu;
}

QFileDialog* TMainForm::FileDialog() {
    // Made when first wanted: its file system model runs a thread of its own,
    // which a window that never opens a file does without.
    if (!OpenDialog1) {
        OpenDialog1 = new QFileDialog(this);
        OpenDialog1->setFileMode(QFileDialog::ExistingFile);
        QStringList filters;
        for (const TFileFilter& filter : OPEN_DIALOG_FILTER) {
            // "*.*" is every file on Windows; here it would leave out names without a dot.
            const QString pattern = filter.pattern == "*.*" ? QString("*") : Caption(filter.pattern);
            // Each filter reads as its description followed by its pattern in brackets, the form
            // setNameFilters parses.
            filters << Caption(filter.description) + " (" + pattern + ")";
        }
        OpenDialog1->setNameFilters(filters);
    }
    return OpenDialog1;
}

}  // namespace zv
