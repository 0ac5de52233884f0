#include "shell/DevGroup.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "shell/Anchors.h"
#include "shell/Controls.h"

namespace zv {
namespace {

using P = TPanelControlId;

QString Caption(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The panel's labels keep the height of the layout whatever their font.
QLabel* MakePanelLabel(QWidget* parent, P id, const QString& text, const TPanelLayout& layout) {
    const TPanelControl& described = Described(id);
    const TRect& rect = layout[id];
    QLabel* label = MakeLabel(parent, text, rect.left, rect.top, described.font.pixels, described.font.bold);
    label->resize(label->width(), rect.height);
    return label;
}

QLabel* MakeCaptionLabel(QWidget* parent, P id, const TPanelLayout& layout) {
    return MakePanelLabel(parent, id, Caption(Described(id).caption), layout);
}

void Place(QWidget* control, const TRect& rect) { control->setGeometry(rect.left, rect.top, rect.width, rect.height); }

}  // namespace

TFWLoaderDevGroup::TFWLoaderDevGroup(QWidget* devPanel, int top, const std::string& serialText,
                                     const std::string& firmwareText, const std::string& bootloaderText)
    : top(top) {
    const TPanelLayout layout = DevicePanelLayout(devPanel->width());
    const TRect& frame = layout[P::groupBox];
    groupBox = new QGroupBox(QString::fromStdString(std::string(DevicePanelCaptionPrefix()) + serialText), devPanel);
    groupBox->setObjectName(QString::fromStdString("groupBox" + serialText));
    groupBox->setFixedHeight(frame.height);
    groupBox->resize(frame.width, frame.height);

    lblSerialCaption = MakeCaptionLabel(groupBox, P::lblSerialCaption, layout);
    lblSerial = MakePanelLabel(groupBox, P::lblSerial, QString::fromStdString(serialText), layout);
    lblDevVerCaption = MakeCaptionLabel(groupBox, P::lblDevVerCaption, layout);
    lblDevVer = MakePanelLabel(groupBox, P::lblDevVer, QString::fromStdString(firmwareText), layout);
    lblBootVerCaption = MakeCaptionLabel(groupBox, P::lblBootVerCaption, layout);
    lblBootVer = MakePanelLabel(groupBox, P::lblBootVer, QString::fromStdString(bootloaderText), layout);

    progressBar = new QProgressBar(groupBox);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    Place(progressBar, layout[P::progressBar]);

    const TPanelControl& button = Described(P::btnWrite);
    btnWrite = new QPushButton(Caption(button.caption), groupBox);
    Place(btnWrite, layout[P::btnWrite]);
    btnWrite->setEnabled(button.enabled);
    QObject::connect(btnWrite, &QPushButton::clicked, [this] {
        if (FWriteHandler) FWriteHandler();
    });

    const TPanelControl& status = Described(P::lblMessage);
    lblMessage = new QLabel(Caption(status.caption), groupBox);
    lblMessage->setFont(PixelFont(groupBox, status.font.pixels, status.font.bold));
    lblMessage->setAlignment(Qt::AlignCenter);
    Place(lblMessage, layout[P::lblMessage]);

    auto* anchors = new TAnchors(groupBox);
    const std::pair<P, QWidget*> anchored[] = {{P::lblBootVerCaption, lblBootVerCaption},
                                               {P::lblBootVer, lblBootVer},
                                               {P::btnWrite, btnWrite},
                                               {P::lblMessage, lblMessage},
                                               {P::progressBar, progressBar}};
    for (const auto& [id, control] : anchored) anchors->Add(control, Described(id).anchors);

    // The stack ends in a stretch, so a new panel goes just above it.
    auto* stack = static_cast<QBoxLayout*>(devPanel->layout());
    stack->insertWidget(stack->count() - 1, groupBox);
}

TFWLoaderDevGroup::~TFWLoaderDevGroup() {
    // The group box owns every control of the panel; deleting it takes it out
    // of the device area's stack, and the panels below move up.
    delete groupBox;
}

void TFWLoaderDevGroup::SetStatus(const std::string& text, LogLevel style) {
    lblMessage->setText(QString::fromStdString(text));
    const QColor color = LevelColor(style);
    QPalette palette = groupBox->palette();  // the window's text colour unless the level has its own
    if (color.isValid()) palette.setColor(QPalette::WindowText, color);
    lblMessage->setPalette(palette);
}

void TFWLoaderDevGroup::SetWriteEnabled(bool enabled) { btnWrite->setEnabled(enabled); }

void TFWLoaderDevGroup::SetProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == progressBar->value()) return;
    // A progress bar repaints itself at once whenever its text changes; with a
    // hub of devices writing, that is a paint per step. Left to the window's
    // next paint instead, which draws every bar that changed since.
    progressBar->setUpdatesEnabled(false);
    progressBar->setValue(percent);
    progressBar->setUpdatesEnabled(true);
}

void TFWLoaderDevGroup::SetWriteHandler(std::function<void()> handler) { FWriteHandler = std::move(handler); }

}  // namespace zv
