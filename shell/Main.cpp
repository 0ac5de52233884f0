/*
 * Runs the loader window on Qt: it builds the controls, hands itself to a TFormPresenter as that
 * presenter's TFormSurface, and turns Qt signals (clicks, edits, check toggles, timer timeouts,
 * close) into presenter calls. The surface methods carry the presenter's requests back onto the
 * widgets, looking controls up by id in FControls. The constructor builds the controls before it
 * makes the presenter and connects signals, so every widget and timer exists by then. Teardown
 * clears the application's error handler, deletes the socket notifiers and then lets the presenter
 * finish. The free helpers pick the window font and wait on the GUI event loop with a deadline.
 */
#include "shell/Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

#include "form/Placement.h"
#include "platform/Tick.h"
#include "shell/Anchors.h"
#include "shell/Application.h"
#include "shell/DevGroup.h"
#include "shell/LogPane.h"

namespace zv {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// exeDir and runtimeFolder stay empty here, so a window built from this value alone opens no
// message endpoint and no device monitor.
TMainFormEnvironment TMainFormEnvironment::Standard(std::vector<std::string> arguments) {
    TMainFormEnvironment environment;
    environment.arguments = std::move(arguments);
    environment.bindDrivers = BindStandardDrivers;
    environment.prompt = [](const QString& text) {
        QMessageBox box(QMessageBox::Critical, MESSAGE_BOX_TITLE, text, QMessageBox::Ok);
        box.exec();
    };
    return environment;
}

QString RegisterWindowFonts() {
    // A function-local static, so the font files are registered on the first call only. The family
    // follows from whether the regular face loaded; the bold face's result is not checked.
    static const QString family = [] {
        const int regular = QFontDatabase::addApplicationFont("/usr/share/wine/fonts/tahoma.ttf");
        QFontDatabase::addApplicationFont("/usr/share/wine/fonts/tahomabd.ttf");
        return regular >= 0 ? QString("Tahoma") : QString("DejaVu Sans");
    }();
    return family;
}

std::chrono::milliseconds TimerInterval(std::chrono::steady_clock::time_point until) {
    // QTimer takes an int of milliseconds, so waits longer than INT32_MAX ms are clamped to it.
    return std::chrono::milliseconds(std::min<int64_t>(MillisecondsUntil(until), INT32_MAX));
}

void ServeEventsUntil(std::chrono::steady_clock::time_point until) {
    // The timer's own event ends the wait at `until` if nothing else does.
    QTimer deadline;
    // A precise single-shot timer wakes processEvents by `until` at the latest. It is stopped when
    // `deadline` goes out of scope, so a wait that ends early leaves no stray timeout.
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(TimerInterval(until));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TMainForm::TMainForm(TMainFormEnvironment environment, QWidget* parent)
    : QWidget(parent), FEnvironment(std::move(environment)) {
    setObjectName(FORM_CLASS_NAME);
    setWindowTitle(WINDOW_CAPTION);
    // BuildControls runs first: ConnectControls and the presenter rely on FControls and the three
    // timers being filled in.
    BuildControls();
    TFormEnvironment formEnvironment{FEnvironment.exeDir, FEnvironment.arguments, FEnvironment.bindDrivers};
    TFormSurface& surface = *this;
    FPresenter = std::make_unique<TFormPresenter>(FMainThread, surface, std::move(formEnvironment));
    ConnectControls();
    ListenForDeviceChanges();
    // The handler captures `this`, so the destructor removes it before the form goes away.
    if (TLoaderApplication* application = TLoaderApplication::Instance())
        application->SetErrorHandler(this, [this](const std::string& text) { FPresenter->ReportEscapedError(text); });
}

TMainForm::~TMainForm() {
    // Removed before FormDestroy so an escaped error can no longer reach the presenter while it is
    // being torn down.
    if (TLoaderApplication* application = TLoaderApplication::Instance()) application->ClearErrorHandler(this);
    FormDestroy();
}

void TMainForm::ConnectControls() {
    connect(btnFwOpen, &QPushButton::clicked, this, [this] { btnFwOpenClick(); });
    connect(btnFwLoad, &QPushButton::clicked, this, [this] { btnFwLoadClick(); });
    connect(edFWFile, &QComboBox::editTextChanged, this,
            [this](const QString& text) { FPresenter->FileTextChanged(text.toStdString()); });
    // Each check box reports its own id with its new state, so the presenter tells the three
    // options apart.
    for (TControlId id : {TControlId::cbAutoWrite, TControlId::cbWritelogToFile, TControlId::cbStartApp})
        connect(static_cast<QCheckBox*>(FControls[static_cast<size_t>(id)]), &QCheckBox::toggled, this,
                [this, id](bool on) { FPresenter->OptionChanged(id, on); });
    // Each timeout reports which timer fired; the presenter decides what to do.
    for (TFormTimer timer : {TFormTimer::DevTimer, TFormTimer::ShutdownTimer, TFormTimer::LogBatch})
        connect(Timer(timer), &QTimer::timeout, this, [this, timer] { FPresenter->TimerFired(timer); });
}

// The frame's extra width and height; before the window system has framed the window both
// geometries match and this is zero.
QSize TMainForm::FrameSize() const { return frameGeometry().size() - geometry().size(); }

// Example: a 500-pixel minimum outer width and a 16-pixel frame give a 484-pixel client minimum; a
// frame wider than the minimum gives 0.
void TMainForm::KeepMinimumOuterWidth() { setMinimumWidth(std::max(FORM_MIN_OUTER_WIDTH - FrameSize().width(), 0)); }

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    KeepMinimumOuterWidth();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    KeepMinimumOuterWidth();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    KeepMinimumOuterWidth();
    // FormShow runs on the first show only; later shows, such as a restore, only refresh the
    // minimum width.
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The presenter decides whether the window may close now; an ignored event leaves it open.
    if (FPresenter->CloseQuery())
        event->accept();
    else
        event->ignore();
}

void TMainForm::FormDestroy() {
    // The notifiers go first, so no endpoint or udev activation is served while the presenter
    // shuts down.
    delete FEndpointNotifier;
    FEndpointNotifier = nullptr;
    delete FDeviceNotifier;
    FDeviceNotifier = nullptr;
    FPresenter->FormDestroy();
}

QTimer* TMainForm::Timer(TFormTimer timer) const {
    switch (timer) {
        case TFormTimer::DevTimer: return DevTimer;
        case TFormTimer::ShutdownTimer: return ShutdownTimer;
        // LogBatch, and any value the switch does not name, maps to FLogBatch.
        case TFormTimer::LogBatch: break;
    }
    return FLogBatch;
}

void TMainForm::SetText(TControlId control, const std::string& text) {
    QWidget* widget = FControls[static_cast<size_t>(control)];
    // A combo box takes the text as its edit text; a label is resized as below; any other kind is
    // ignored.
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        box->setEditText(FromUtf8(text));
        return;
    }
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label) return;
    const TFormControl& described = Described(control);
    // The old rectangle is kept so a right-aligned label can be placed back against its old
    // position after resizing.
    const QRect before = label->geometry();
    label->setText(FromUtf8(text));
    // A control with an alignment is sized by its parent, so only free labels are fitted to their
    // text.
    if (described.align != TAlign::None) return;  // laid out by its parent
    label->adjustSize();
    // adjustSize keeps the left edge; right-aligned labels are moved to the position KeepRightEdge
    // derives from the old rectangle and the new width.
    if (described.textAlign == TTextAlign::Right) {
        const TRect kept = KeepRightEdge({before.x(), before.y(), before.width(), before.height()}, label->width());
        label->move(kept.left, kept.top);
    }
    // Anchors learn the label's new geometry, so later group resizes start from it.
    FGroupAnchors->Update(label);
}

std::string TMainForm::Text(TControlId control) const {
    QWidget* widget = FControls[static_cast<size_t>(control)];
    if (auto* box = qobject_cast<QComboBox*>(widget)) return box->currentText().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    return {};
}

void TMainForm::SetHint(TControlId control, const std::string& hint) {
    FControls[static_cast<size_t>(control)]->setToolTip(FromUtf8(hint));
}

void TMainForm::SetVisible(TControlId control, bool visible) {
    FControls[static_cast<size_t>(control)]->setVisible(visible);
}

void TMainForm::SetChecked(TControlId control, bool checked) {
    // No kind check: the id must name a check box, or the cast is wrong.
    static_cast<QCheckBox*>(FControls[static_cast<size_t>(control)])->setChecked(checked);
}

bool TMainForm::Checked(TControlId control) const {
    return static_cast<QCheckBox*>(FControls[static_cast<size_t>(control)])->isChecked();
}

void TMainForm::SetItems(TControlId control, const std::vector<std::string>& items) {
    auto* box = static_cast<QComboBox*>(FControls[static_cast<size_t>(control)]);
    // Rebuilding the list must not change the file box's text.
    const QString text = box->currentText();
    // Blocks editTextChanged while clearing and refilling, so FileTextChanged sees no text change;
    // the saved text is written back afterwards.
    const QSignalBlocker blocker(box);
    box->clear();
    for (const std::string& item : items) box->addItem(FromUtf8(item));
    box->setEditText(text);
}

void TMainForm::SetMinimumHeight(TControlId control, int height) {
    FControls[static_cast<size_t>(control)]->setMinimumHeight(height);
}

void TMainForm::MessageBox(const std::string& text) {
    // With no prompt set, the message is dropped.
    if (FEnvironment.prompt) FEnvironment.prompt(FromUtf8(text));
}

std::optional<std::string> TMainForm::ChooseFile(const std::string& current) {
    QFileDialog* dialog = FileDialog();
    dialog->selectFile(FromUtf8(current));
    // Cancel or an empty selection gives nullopt. The dialog is made once and reused, so its state
    // carries over between calls.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().first().toStdString();
}

void TMainForm::StartTimer(TFormTimer timer, std::chrono::milliseconds interval) {
    // Clamped like TimerInterval, since QTimer::start takes an int.
    Timer(timer)->start(static_cast<int>(std::min<int64_t>(interval.count(), INT32_MAX)));
}

void TMainForm::StopTimer(TFormTimer timer) { Timer(timer)->stop(); }

void TMainForm::ServeEventsUntil(std::chrono::steady_clock::time_point until) { zv::ServeEventsUntil(until); }

void TMainForm::Close() {
    // Once the running handler has returned.
    QTimer::singleShot(0, this, [this] { close(); });
}

TWindowBounds TMainForm::Bounds() const {
    // A minimized window saves its normal bounds; a maximized one its present ones.
    const QRect bounds = isMinimized() ? normalGeometry() : frameGeometry();
    return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

void TMainForm::Place(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                      std::optional<int> height) {
    // A missing coordinate keeps the window's current one.
    if (left || top) move(left.value_or(x()), top.value_or(y()));
    // The stored sizes are outer sizes; the frame is the window system's.
    const QSize frame = FrameSize();
    // Example: a stored width of 800 with a 16-pixel frame gives a 784-pixel client width, never
    // below the minimum width; the height is never below 0.
    if (width) resize(std::max(*width - frame.width(), minimumWidth()), this->height());
    if (height) resize(this->width(), std::max(*height - frame.height(), 0));
}

TSize TMainForm::DesktopSize() const {
    // Without a screen, the empty rectangle gives 0 by 0.
    const QRect desktop = screen() ? screen()->virtualGeometry() : QRect();
    return {desktop.width(), desktop.height()};
}

int TMainForm::LogPaneHeight() const { return reLog->height(); }

void TMainForm::SetLogPaneHeight(int height) {
    // The layout is activated first so the splitter's height is current.
    layout()->activate();
    const int splitter = Described(TControlId::Splitter1).rect.height;
    const int total = Splitter1->height();
    // Example: a 500-pixel splitter with a 5-pixel handle gives the log at most 495; a request of
    // 600 leaves the device area 0.
    const int logHeight = std::clamp(height, 0, std::max(0, total - splitter));
    Splitter1->setSizes({total - splitter - logHeight, logHeight});
}

size_t TMainForm::DrawLogLines(const std::deque<TQueuedLine>& lines) {
    FLogPane->Draw(lines);
    // Every line passed in is drawn, so the count returned is the batch's size.
    return lines.size();
}

std::unique_ptr<TDevicePanel> TMainForm::MakeDevicePanel(int top, const std::string& serialText,
                                                         const std::string& firmwareText,
                                                         const std::string& bootloaderText) {
    // The panel is made inside DevPanel's stack.
    return std::make_unique<TFWLoaderDevGroup>(DevPanel, top, serialText, firmwareText, bootloaderText);
}

}  // namespace zv
