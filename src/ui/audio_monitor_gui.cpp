#include "ui/audio_monitor_gui.h"

#include "window_audio/mirror_controller.h"
#include "common/stdout_lines.h"
#include "ui/app_icon.h"
#include "ui/console_hand_off.h"
#include "ui/fonts.h"
#include "ui/handler_guard.h"
#include "ui/mirror_polling.h"
#include "ui/palette.h"
#include "ui/picture.h"
#include "ui/window_place.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>

namespace brevanta {

namespace {

constexpr const char* kPublisherDomain = "brevanta.app";
constexpr int kWidth = 1000;
constexpr int kHeight = 600;
constexpr int kRightColumnWidth = 250;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString colored(std::string_view fg, std::string_view bg) {
    return QStringLiteral("color: %1; background-color: %2;").arg(qs(fg), qs(bg));
}

QWidget* frame(QWidget* parent, const char* name, std::string_view background) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAttribute(Qt::WA_StyledBackground, true);
    w->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: %2; }").arg(w->objectName(), qs(background)));
    return w;
}

QLabel* label(QWidget* parent, const QString& text, int points, bool bold, std::string_view fg, std::string_view bg,
              const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setFont(ui_font(points, bold));
    l->setStyleSheet(colored(fg, bg));
    return l;
}

QBoxLayout* box(QBoxLayout::Direction direction, QWidget* owner, int spacing = 0) {
    auto* layout = new QBoxLayout(direction, owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A dark panel of the right column: its muted heading with 5 px above and below.
QBoxLayout* panel_with_heading(QWidget* panel, const QString& heading, const char* name) {
    auto* layout = box(QBoxLayout::TopToBottom, panel, 0);
    layout->addSpacing(5);
    layout->addWidget(label(panel, heading, 9, true, colors::kMuted, colors::kMantle, name), 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    return layout;
}

// The status indicator's accessible name.
QString status_name(std::string_view word) { return QStringLiteral("Status: ") + qs(word); }

QTextCharFormat text_format(std::string_view color) {
    QTextCharFormat format;
    format.setForeground(QColor(qs(color)));
    return format;
}

// Keeps the console's typing format at the normal text colour. Any cursor movement (also one
// that ends where it started, and one caused by a line appended at the cursor) makes the cursor
// take the format of the text before it, a tag's colour; so the format is set again right
// before each key or input-method text reaches the console, and after each movement.
class TypingInTextColour : public QObject {
public:
    explicit TypingInTextColour(QPlainTextEdit* console) : QObject(console), console_(console) {
        console->installEventFilter(this);
        QObject::connect(console, &QPlainTextEdit::cursorPositionChanged, this, [this] { reset(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) reset();
        return false;
    }

private:
    void reset() { console_->setCurrentCharFormat(text_format(colors::kText)); }
    QPlainTextEdit* console_;
};

}  // namespace

AudioMonitorGUI::AudioMonitorGUI(QWidget* root_window, MirrorController& mirror)
    : root(root_window),
      mirror_(mirror),
      context_(new QObject(root_window)),
      hand_off_(std::make_shared<ConsoleHandOff>(*this, context_.data())) {
    mirror_.report_to(this);  // the mirror reports through the window from here on
    // A fresh audio engine's list replaces the drop-down's entries.
    mirror_.set_sources_listener([this](const std::vector<SourceOption>& options) { replace_entries(options); });
    // The audio engine's messages, a lost mirror and the tries to bring it back are taken on
    // this thread, from the event loop.
    new MirrorPolling(mirror_, context_.data());
    // The icon file is rewritten at every start; when it cannot be, the window goes without.
    try {
        icon_path = write_icon_file();
    } catch (const std::exception& e) {
        icon_error_ = std::string("Could not write the window icon: ") + e.what();
        print_line(icon_error_);
    }

    root->setWindowTitle(QStringLiteral("Brevanta - ") + QString::fromLatin1(kPublisherDomain));
    if (!icon_path.isEmpty()) root->setWindowIcon(QIcon(icon_path));

    QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
    // Centred with integer division; on a screen smaller than the window x or y goes negative.
    const int x = area.width() / 2 - kWidth / 2;
    const int y = area.height() / 2 - kHeight / 2;
    root->resize(kWidth, kHeight);
    place_window_frame(root, QPoint(area.x() + x, area.y() + y));

    root->setObjectName(QStringLiteral("root"));
    root->setAttribute(Qt::WA_StyledBackground, true);
    root->setStyleSheet(QStringLiteral("QWidget#root { background-color: %1; }").arg(qs(colors::kBase)));

    photo_default.reset();
    default_image_data = default_picture_bytes();
    setup_ui();
}

AudioMonitorGUI::~AudioMonitorGUI() {
    hand_off_->disconnect();  // other threads' calls are dropped from now on
    if (mirror_.console() == this) mirror_.report_to(nullptr);
    mirror_.set_sources_listener({});
    delete context_.data();  // drops queued console calls and handler connections that point at us
}

std::shared_ptr<Console> AudioMonitorGUI::thread_console() const { return hand_off_; }

void AudioMonitorGUI::setup_ui() {
    // Bottom bar under the main area; when the window shrinks the bottom bar keeps its height.
    auto* outer = box(QBoxLayout::TopToBottom, root, 10);
    outer->setContentsMargins(10, 10, 10, 10);

    QWidget* bottom_bar = frame(root, "bottom_bar", colors::kBase);
    QWidget* main_frame = frame(root, "main_frame", colors::kBase);
    main_frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    outer->addWidget(main_frame, 1);
    outer->addWidget(bottom_bar, 0);

    auto* main_layout = box(QBoxLayout::LeftToRight, main_frame, 10);

    // Left column: heading and console.
    QWidget* left_frame = frame(main_frame, "left_frame", colors::kBase);
    left_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    main_layout->addWidget(left_frame, 1);
    auto* left_layout = box(QBoxLayout::TopToBottom, left_frame, 5);
    // Packed at the top of its column without fill: its own width, centred.
    left_layout->addWidget(
        label(left_frame, QStringLiteral("BREVANTA CONSOLE"), 12, true, colors::kSky, colors::kBase, "console_title"),
        0, Qt::AlignHCenter);

    console = new QPlainTextEdit(left_frame);
    console->setObjectName(QStringLiteral("console"));
    console->setFont(ui_font(10));
    console->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    console->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    console->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The palette's text colour paints the text cursor; typed text keeps the normal text colour.
    console->setStyleSheet(QStringLiteral("QPlainTextEdit#console { background-color: %1; color: %2; "
                                          "border: 1px solid %3; padding: 2px; }"
                                          "QPlainTextEdit#console:focus { border: 1px solid %4; }"
                                          "QScrollBar:vertical { background: %5; width: 12px; margin: 0; }"
                                          "QScrollBar::handle:vertical { background: %3; min-height: 24px; }"
                                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                               .arg(qs(colors::kCrust), qs(colors::kCursor), qs(colors::kBorder), qs(colors::kSky),
                                    qs(colors::kMantle)));
    // What the user types or pastes shows in the normal text colour, wherever the cursor stands.
    console->setCurrentCharFormat(text_format(colors::kText));
    new TypingInTextColour(console);
    left_layout->addWidget(console, 1);
    // The user may type into the console, but Tab moves on to the next control: a keyboard
    // user is never caught in it.
    console->setTabChangesFocus(true);
    console->setAccessibleName(QStringLiteral("Console"));
    console->setAccessibleDescription(QStringLiteral("The program's messages, newest at the end"));
    if (!icon_error_.empty()) log(icon_error_, ConsoleTag::error);

    // Right column, 250 px whatever its children ask for.
    QWidget* right_frame = frame(main_frame, "right_frame", colors::kBase);
    right_frame->setFixedWidth(kRightColumnWidth);
    right_frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    main_layout->addWidget(right_frame, 0);
    auto* right_layout = box(QBoxLayout::TopToBottom, right_frame, 10);

    QWidget* status_frame = frame(right_frame, "status_frame", colors::kMantle);
    right_layout->addWidget(status_frame, 0);

    // Bottom bar: the source selector on the left, Stop on the right.
    auto* bottom_layout = box(QBoxLayout::LeftToRight, bottom_bar, 0);
    QWidget* channel_select_frame = frame(bottom_bar, "channel_select_frame", colors::kBase);
    bottom_layout->addWidget(channel_select_frame, 0);
    bottom_layout->addSpacing(10);
    auto* select_layout = box(QBoxLayout::LeftToRight, channel_select_frame, 0);
    QLabel* mirror_channel_label = label(channel_select_frame, QStringLiteral("MIRROR CHANNEL"), 9, true,
                                         colors::kMuted, colors::kBase, "mirror_channel_label");
    select_layout->addWidget(mirror_channel_label);
    select_layout->addSpacing(5);

    output_channel_dropdown = new QComboBox(channel_select_frame);
    output_channel_dropdown->setObjectName(QStringLiteral("output_channel_dropdown"));
    output_channel_dropdown->setEditable(false);
    output_channel_dropdown->setFont(ui_font(9));
    output_channel_dropdown->setMinimumContentsLength(28);
    output_channel_dropdown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    output_channel_dropdown->setStyleSheet(
        QStringLiteral("QComboBox#output_channel_dropdown { color: %1; background-color: %2; border: 1px solid %3;"
                       " padding: 2px 4px; }"
                       // Where the keyboard is, shown as the console shows it.
                       "QComboBox#output_channel_dropdown:focus { border: 1px solid %4; }"
                       "QComboBox#output_channel_dropdown QAbstractItemView { color: %1; background-color: %2; }")
            .arg(qs(colors::kText), qs(colors::kCrust), qs(colors::kBorder), qs(colors::kSky)));
    select_layout->addWidget(output_channel_dropdown);
    // Screen readers on Linux name a drop-down by its current entry and take its label from the
    // label it is the buddy of; elsewhere the accessible name is its name.
    mirror_channel_label->setBuddy(output_channel_dropdown);
    output_channel_dropdown->setAccessibleName(QStringLiteral("Mirror channel"));
    output_channel_dropdown->setAccessibleDescription(
        QStringLiteral("The audio source to mirror to the speaker; choosing an entry starts mirroring it"));
    // activated fires on every choice the user makes, also of the entry already shown.
    QObject::connect(output_channel_dropdown, &QComboBox::activated, context_, [this](int) {
        run_handler("on_output_channel_selected", [this] { on_output_channel_selected(); });
    });

    select_layout->addSpacing(5);
    refresh_button = new QPushButton(QStringLiteral("\u27F3"), channel_select_frame);
    refresh_button->setObjectName(QStringLiteral("refresh_button"));
    refresh_button->setFont(ui_font(8));
    refresh_button->setFlat(true);
    refresh_button->setStyleSheet(QStringLiteral("QPushButton#refresh_button { %1 border: none; padding: 2px 6px; }")
                                      .arg(colored(colors::kMuted, colors::kMantle)));
    refresh_button->setAccessibleName(QStringLiteral("Refresh sources"));
    refresh_button->setAccessibleDescription(QStringLiteral("Looks for audio sources again and updates the list"));
    select_layout->addWidget(refresh_button);
    QObject::connect(refresh_button, &QPushButton::clicked, context_, [this] {
        run_handler("refresh_output_channels", [this] { refresh_output_channels(); });
    });

    bottom_layout->addStretch(1);
    bottom_layout->addSpacing(5);
    stop_button = new QPushButton(QStringLiteral("Stop Mirroring"), bottom_bar);
    stop_button->setObjectName(QStringLiteral("stop_button"));
    stop_button->setFont(ui_font(9, true));
    stop_button->setStyleSheet(QStringLiteral("QPushButton#stop_button { %1 border: 2px outset %2; padding: 3px 8px; }"
                                              "QPushButton#stop_button:pressed { border-style: inset; }")
                                   .arg(colored(colors::kMuted, colors::kMantle), qs(colors::kBorder)));
    stop_button->setAccessibleName(stop_button->text());
    stop_button->setAccessibleDescription(QStringLiteral("Stops the running mirror"));
    bottom_layout->addWidget(stop_button);
    bottom_layout->addSpacing(5);
    QObject::connect(stop_button, &QPushButton::clicked, context_,
                     [this] { run_handler("stop_mirror", [this] { stop_mirror(); }); });

    // Status panel.
    QBoxLayout* status_layout = panel_with_heading(status_frame, QStringLiteral("STATUS"), "status_heading");
    status_label = label(status_frame, QStringLiteral("\u25CF ") + qs(kFirstStatusLook.word), 11, true,
                         kFirstStatusLook.color, colors::kMantle, "status_label");
    status_label->setAccessibleName(status_name(kFirstStatusLook.word));
    status_label->setAccessibleDescription(QStringLiteral("What the mirror is doing"));
    status_layout->addWidget(status_label, 0, Qt::AlignHCenter);
    status_layout->addSpacing(5);

    // Picture panel.
    image_container = frame(right_frame, "image_container", colors::kMantle);
    right_layout->addWidget(image_container, 1);
    auto* image_layout = box(QBoxLayout::TopToBottom, image_container, 0);
    image_label = new QLabel(image_container);
    image_label->setObjectName(QStringLiteral("image_label"));
    image_label->setAlignment(Qt::AlignCenter);
    image_label->setStyleSheet(QStringLiteral("background-color: %1;").arg(qs(colors::kMantle)));
    image_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    image_layout->addWidget(image_label, 1);

    // Statistics panel.
    QWidget* stats_frame = frame(right_frame, "stats_frame", colors::kMantle);
    right_layout->addWidget(stats_frame, 0);
    QBoxLayout* stats_layout = panel_with_heading(stats_frame, QStringLiteral("STATISTICS"), "stats_heading");
    stats_text = label(stats_frame, QStringLiteral("Checks: 0\nAlerts: 0"), 9, false, colors::kText, colors::kMantle,
                       "stats_text");
    stats_text->setAlignment(Qt::AlignLeft);
    stats_layout->addWidget(stats_text, 0, Qt::AlignHCenter);
    stats_layout->addSpacing(5);

    // Tab goes from the drop-down to refresh, Stop and the console, and round again. The
    // drop-down has the focus when the window opens: choosing a source is the first thing to do.
    QWidget::setTabOrder(console, output_channel_dropdown);
    QWidget::setTabOrder(output_channel_dropdown, refresh_button);
    QWidget::setTabOrder(refresh_button, stop_button);
    output_channel_dropdown->setFocus(Qt::OtherFocusReason);

    // The audio library may still be starting on its own thread: the source list waits for it,
    // so it comes last, and the window is built, styled and laid out while the library starts.
    // Filling the list then changes no sizes, and showing the window has little left to do.
    // The picture follows the list, so that the console reports them in the window's order.
    root->ensurePolished();
    outer->activate();
    fill_channel_dropdown();
    _load_images();
}

QString AudioMonitorGUI::output_channel_var() const {
    return output_channel_dropdown ? output_channel_dropdown->currentText() : QString();
}

void AudioMonitorGUI::log(std::string_view message, ConsoleTag tag) {
    if (QThread::currentThread() != root->thread()) {
        hand_off_->log(message, tag);
        return;
    }
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    QTextCursor end(console->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("[%1] ").arg(stamp), text_format(colors::kMuted));
    end.insertText(qs(message) + QLatin1Char('\n'), text_format(tag_color(tag)));
    console->verticalScrollBar()->setValue(console->verticalScrollBar()->maximum());
    paint_now(console);
}

void AudioMonitorGUI::update_status(MirrorStatus status) {
    if (QThread::currentThread() != root->thread()) {
        hand_off_->update_status(status);
        return;
    }
    const StatusLook look = status_look(status);
    update_status(look.word, look.color);
}

void AudioMonitorGUI::update_status(std::string_view status, std::string_view color) {
    status_label->setText(QStringLiteral("\u25CF ") + qs(status));
    // A screen reader hears the word without the bullet; the name's change is announced.
    status_label->setAccessibleName(status_name(status));
    status_label->setStyleSheet(colored(color, colors::kMantle));
    paint_now(status_label);
}

void AudioMonitorGUI::paint_now(QWidget* widget) {
    // Only the pending layout work runs here, and the widget is painted directly: no timer,
    // queued call or user input gets in while the caller (a handler, perhaps) is still busy.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    widget->repaint();
}

}  // namespace brevanta
