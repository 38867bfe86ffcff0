/*
 * Builds a dark floating panel whose controls edit a working copy of the recording options. The
 * constructor seeds that copy, sets the slider's range and lets buildView() create and connect the
 * rest. Handlers for the microphone switch, webcam switch, size, shape and corner write into
 * m_options, then go through changed(), which tells the owner without passing any data. The owner
 * is expected to call snapshot(), which takes m_options and overrides the fields whose truth lies
 * in a control. Shape and corner have no such override, so m_options is their only record.
 */
#include "RecordingControlsIsland.h"

#include "DeviceEntries.h"

#include "app/controls/BrimlarkToggle.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace brimlark {

namespace {

// Each string serves four uses: the webcamPosition value, the button's object name, its key in
// m_positionButtons and the argument of positionIcon(). A changed spelling must match in all of
// them.
constexpr const char* kPositions[] = {"bottom-left", "bottom-right", "top-left", "top-right"};
// Its 8-bit form is 255, 123, 51 with alpha 115, which is what the shape buttons' style sheet
// receives through red() to alpha().
const QColor kSelectedPosition = QColor::fromRgbF(1.0f, 0.482f, 0.2f, 0.45f);

QLabel* makeSymbol(const QString& name, int pointSize, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, QSize(pointSize + 3, pointSize + 3), Qt::white, 2.0));
    return label;
}

// A plain QWidget paints no background of its own, so the line shows only because auto-fill paints
// its Window colour.
QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 18);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 46));
    line->setPalette(palette);
    return line;
}

// The layout has no parent yet; the caller must add it to another layout or set it on a widget,
// which then owns it.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

} // namespace

RecordingControlsIsland::RecordingControlsIsland(RecordingOptions initialOptions,
                                                 std::vector<AudioDevice> audioDevices, QWidget* parent)
    : QWidget(parent), m_options(std::move(initialOptions)), m_audioDevices(std::move(audioDevices)),
      m_micToggle(new BrimlarkToggle(this)), m_micPopup(new QComboBox(this)),
      m_systemAudioToggle(new BrimlarkToggle(this)), m_webcamToggle(new BrimlarkToggle(this)),
      m_sizeSlider(new QSlider(Qt::Horizontal, this)), m_shapeSegment(new QButtonGroup(this)) {
    // The range must come before any value: a new slider ends at 99 and would cut 136 down to
    // that.
    m_sizeSlider->setRange(minimumWebcamSize, maximumWebcamSize);
    m_sizeSlider->setValue(136);
    buildView();
}

// Draws 28 × 28 pixels at ratio 2, so coordinates run from 0 to 14. The flipped y axis puts larger
// y higher: "top-left" places the dot at y 7 to 11, which lands 3 to 7 below the top edge. An
// unknown name gives the bottom-left dot.
QImage RecordingControlsIsland::positionIcon(const std::string& position) {
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, 14);  // designed y-up from the bottom-left
    painter.scale(1, -1);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 1));
    painter.drawRoundedRect(QRectF(1, 1, 12, 12), 2, 2);
    QPointF dot(3, 3);
    if (position == "top-left") dot = {3, 7};
    else if (position == "top-right") dot = {7, 7};
    else if (position == "bottom-right") dot = {7, 3};
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(dot, QSizeF(4, 4)));
    return image;
}

void RecordingControlsIsland::buildView() {
    setAttribute(Qt::WA_TranslucentBackground);
    applyDarkSurfaceLook(this);
    // The switches get their initial states before their handlers exist, so this setup reports no
    // change. The webcam handler also uses m_webcamRow, which is still null here.
    m_micToggle->setOn(m_options.microphoneEnabled);
    m_systemAudioToggle->setOn(m_options.systemAudioEnabled);
    m_webcamToggle->setOn(m_options.webcamEnabled);
    m_micToggle->setOnToggle([this](Qt::CheckState state) {
        m_options.microphoneEnabled = state == Qt::Checked;
        changed();
    });
    // Nothing is stored here, as snapshot() reads this switch directly;
    // m_options.systemAudioEnabled keeps its initial value.
    m_systemAudioToggle->setOnToggle([this](Qt::CheckState) { changed(); });
    m_webcamToggle->setOnToggle([this](Qt::CheckState state) {
        m_options.webcamEnabled = state == Qt::Checked;
        m_webcamRow->setVisible(m_options.webcamEnabled);
        // Resizes at once after the row appears or goes, so the owner already sees the new size
        // when changed() calls it.
        adjustSize();
        changed();
    });
    populateMicPopup();

    auto* first = row(14);
    auto cluster = [&](const QString& icon, BrimlarkToggle* toggle, QWidget* extra) {
        auto* layout = row(6);
        layout->addWidget(makeSymbol(icon, 13, this));
        layout->addWidget(toggle);
        if (extra) layout->addWidget(extra);
        first->addLayout(layout);
    };
    cluster(QStringLiteral("mic.fill"), m_micToggle, m_micPopup);
    first->addWidget(divider(this));
    cluster(QStringLiteral("speaker.wave.2.fill"), m_systemAudioToggle, nullptr);
    first->addWidget(divider(this));
    cluster(QStringLiteral("video.fill"), m_webcamToggle, nullptr);

    m_webcamRow = new QWidget(this);
    auto* second = row(12);
    m_webcamRow->setLayout(second);
    auto* sizeGroup = row(6);
    sizeGroup->addWidget(makeSymbol(QStringLiteral("aspectratio"), 11, m_webcamRow));
    // Moved from the island into the row so that it hides along with the other webcam controls.
    m_sizeSlider->setParent(m_webcamRow);
    // Clamped as 64-bit before narrowing, so a huge stored size cannot wrap: 900 becomes 720 and
    // 50 becomes 88. The signal is connected afterwards, so m_options keeps the unclamped number
    // until a change, while snapshot() returns the slider's.
    m_sizeSlider->setValue(static_cast<int>(std::clamp<std::int64_t>(m_options.webcamSize, minimumWebcamSize,
                                                                     maximumWebcamSize)));
    m_sizeSlider->setFixedWidth(130);
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int value) {
        m_options.webcamSize = value;
        changed();
    });
    sizeGroup->addWidget(m_sizeSlider);
    second->addLayout(sizeGroup);
    second->addWidget(divider(m_webcamRow));

    auto* segment = row(0);
    // Two stored shapes show as 3:4. Showing one does not rewrite it; "screen-side-fade" survives
    // until a segment is clicked.
    const bool portrait = m_options.webcamShape == std::optional<std::string>("rounded-portrait-3x4") ||
                          m_options.webcamShape == std::optional<std::string>("screen-side-fade");
    int index = 0;
    for (const QString& label : {QStringLiteral("Circle"), QStringLiteral("3:4")}) {
        auto* button = new QPushButton(label, m_webcamRow);
        button->setCheckable(true);
        button->setFixedWidth(52);
        // The chosen shape is marked as the chosen corner is; a dark pressed bevel barely shows.
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255, 255, 255, 20);"
                                             " border: none; border-radius: 5px; padding: 3px 0; }"
                                             " QPushButton:checked { background: rgba(%1, %2, %3, %4); }")
                                  .arg(kSelectedPosition.red())
                                  .arg(kSelectedPosition.green())
                                  .arg(kSelectedPosition.blue())
                                  .arg(kSelectedPosition.alpha()));
        m_shapeSegment->addButton(button, index++);
        segment->addWidget(button);
    }
    m_shapeSegment->setExclusive(true);
    m_shapeSegment->button(portrait ? 1 : 0)->setChecked(true);
    // idClicked comes from clicks only, so setChecked() from code selects a segment without
    // running shapeChanged().
    connect(m_shapeSegment, &QButtonGroup::idClicked, this, [this](int id) { shapeChanged(id); });
    second->addLayout(segment);
    second->addWidget(divider(m_webcamRow));

    auto* positions = row(4);
    for (const char* position : kPositions) {
        auto* button = new QToolButton(m_webcamRow);
        button->setObjectName(QString::fromLatin1(position));
        button->setAutoRaise(true);
        button->setFixedSize(22, 22);
        button->setIconSize(QSize(14, 14));
        button->setIcon(QPixmap::fromImage(positionIcon(position)));
        // An auto-raised button draws no panel at rest; the filled background is what makes the
        // corner's colour visible.
        button->setAutoFillBackground(true);
        connect(button, &QToolButton::clicked, this, [this, button] {
            const std::string position = button->objectName().toStdString();
            if (position.empty()) return;
            m_options.webcamPosition = position;
            refreshPositionSelection();
            changed();
        });
        m_positionButtons[position] = button;
        positions->addWidget(button);
    }
    second->addLayout(positions);
    refreshPositionSelection();
    m_webcamRow->setVisible(m_options.webcamEnabled);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSizeConstraint(QLayout::SetFixedSize);  // the island is as large as its content
    column->addLayout(first);
    column->addWidget(m_webcamRow, 0, Qt::AlignHCenter);
}

void RecordingControlsIsland::populateMicPopup() {
    // The island is sized to its content, so without this cap a long device name would widen the
    // whole panel.
    m_micPopup->setMaximumWidth(140);
    fillDevicePopup(*m_micPopup, microphoneEntries(m_audioDevices, QStringLiteral("Default")),
                    m_options.microphoneDeviceId, Qt::white);
}

QAbstractButton* RecordingControlsIsland::shapeSegment(int index) const { return m_shapeSegment->button(index); }

QAbstractButton* RecordingControlsIsland::positionButton(const std::string& position) const {
    const auto it = m_positionButtons.find(position);
    return it == m_positionButtons.end() ? nullptr : it->second;
}

QColor RecordingControlsIsland::positionBackground(const std::string& position) const {
    return position == m_options.webcamPosition ? kSelectedPosition : QColor(255, 255, 255, 20);
}

// Recolours every button, since a new choice must also clear the old one. If webcamPosition
// matches no key, none is highlighted.
void RecordingControlsIsland::refreshPositionSelection() {
    for (auto& [position, button] : m_positionButtons) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, positionBackground(position));
        palette.setColor(QPalette::Window, positionBackground(position));
        button->setPalette(palette);
        button->update();
    }
}

// Choosing 3:4 raises the size to at least 220: 136 becomes 220, 300 stays. Signals are blocked so
// that the slider's handler does not report a half-made change; the size is therefore copied by
// hand and changed() runs once. Going back to the circle keeps the larger size.
void RecordingControlsIsland::shapeChanged(int segment) {
    if (segment == 1) {
        m_sizeSlider->blockSignals(true);
        m_sizeSlider->setValue(std::max(m_sizeSlider->value(), 220));
        m_sizeSlider->blockSignals(false);
        m_options.webcamSize = m_sizeSlider->value();
    }
    m_options.webcamShape = segment == 1 ? "rounded-portrait-3x4" : "circle";
    changed();
}

void RecordingControlsIsland::changed() {
    // The callback may be unset, and calling an empty std::function throws.
    if (onOptionsChanged) onOptionsChanged();
}

void RecordingControlsIsland::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 38), 0.5));
    painter.setBrush(QColor(30, 30, 32, 235));
    // The 0.5 wide outline is centred on its path, so a 0.25 inset keeps all of it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
}

// Works on a copy, leaving m_options untouched. The chosen device is read from the popup here; no
// handler in this class stores it.
RecordingOptions RecordingControlsIsland::snapshot() const {
    RecordingOptions options = m_options;
    options.microphoneEnabled = m_micToggle->isOn();
    options.systemAudioEnabled = m_systemAudioToggle->isOn();
    options.microphoneDeviceId = selectedDeviceID(*m_micPopup);
    options.webcamEnabled = m_webcamToggle->isOn();
    options.webcamSize = m_sizeSlider->value();
    return options;
}

} // namespace brimlark
