// The controls for a screen reader (their names and descriptions as Qt's accessibility
// interface gives them) and for the keyboard alone: the Tab order, choosing an entry by keys
// and pressing the buttons with Space. The real display's input path is in
// tests/system/program/keyboard_display_test.cpp.
#include "gui_fixture.h"

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>

namespace brevanta::testing {
namespace {

using Events = std::vector<std::string>;

// Standard output (the mirror's diagnostics) captured until it goes, also when an assertion
// leaves the test early.
class QuietStdout {
public:
    QuietStdout() { ::testing::internal::CaptureStdout(); }
    ~QuietStdout() { take(); }
    std::string take() {
        if (!taken_) text_ = ::testing::internal::GetCapturedStdout();
        taken_ = true;
        return text_;
    }

private:
    bool taken_ = false;
    std::string text_;
};

class Keyboard : public GuiTest {
protected:
    // Two cables on one host: the entries "Left In (2ch)" and "Right In (2ch)".
    void add_two_cables() {
        const int host = lib.add_host_api("JACK Audio Connection Kit");
        lib.set_default_output(host, lib.add_device("system", host, 2, 2));
        lib.add_device("Left In", host, 0, 2);
        lib.add_device("Left Out", host, 2, 0);
        lib.add_device("Right In", host, 0, 2);
        lib.add_device("Right Out", host, 2, 0);
    }
    // One cable: the single entry "Left In (2ch)".
    void add_one_cable() {
        const int host = lib.add_host_api("JACK Audio Connection Kit");
        lib.set_default_output(host, lib.add_device("system", host, 2, 2));
        lib.add_device("Left In", host, 0, 2);
        lib.add_device("Left Out", host, 2, 0);
    }
    // Builds, shows and activates the window, as a desktop does when it opens.
    void open_window() {
        build();
        window->root->show();
        window->root->activateWindow();
        ASSERT_TRUE(wait_until([&] { return window->root->isActiveWindow(); })) << "the window never became active";
    }
    // Presses and releases `key` on the widget with the keyboard focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the keyboard focus";
        QTest::keyClick(focus, key, modifiers);
    }
    std::vector<std::string> choices() const {
        std::vector<std::string> out;
        for (const std::string& m : console_messages())
            if (m.rfind("Output channel set to: ", 0) == 0) out.push_back(m);
        return out;
    }
    std::string status_text() const { return window->status_label->text().toStdString(); }
};

// The colour of the drop-down's border, as drawn (the middle of its top edge).
QColor border_of(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, 0);
}

QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(interface, nullptr);
    return interface;
}

TEST_F(Keyboard, ControlsCarryTheirNamesAndDescriptionsForScreenReaders) {
    add_two_cables();
    build();
    struct Case {
        const char* widget;
        QWidget* object;
        QAccessible::Role role;
        QString name;
        QString description;
    };
    const Case cases[] = {
        {"refresh", window->refresh_button, QAccessible::Button, "Refresh sources",
         "Looks for audio sources again and updates the list"},
        {"stop", window->stop_button, QAccessible::Button, "Stop Mirroring", "Stops the running mirror"},
        {"console", window->console, QAccessible::EditableText, "Console", "The program's messages, newest at the end"},
        {"status", window->status_label, QAccessible::StaticText, "Status: MONITORING", "What the mirror is doing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        QAccessibleInterface* interface = accessible(c.object);
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(interface->role(), c.role);
        EXPECT_EQ(interface->text(QAccessible::Name), c.name);
        EXPECT_EQ(interface->text(QAccessible::Description), c.description);
    }

    // The drop-down: on Linux its name is the entry it shows and the label it belongs to comes
    // as its Label relation; elsewhere the accessible name names it.
    QComboBox* dropdown = window->output_channel_dropdown;
    QAccessibleInterface* interface = accessible(dropdown);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->role(), QAccessible::ComboBox);
    EXPECT_EQ(interface->text(QAccessible::Value), "Left In (2ch)");
    EXPECT_EQ(interface->text(QAccessible::Description),
              "The audio source to mirror to the speaker; choosing an entry starts mirroring it");
    EXPECT_EQ(dropdown->accessibleName(), "Mirror channel");
    const auto labels = interface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->object(), window->root->findChild<QLabel*>("mirror_channel_label"));
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "MIRROR CHANNEL");
}

TEST_F(Keyboard, StatusIsReadAsItsWordWithoutTheBullet) {
    build();
    const std::pair<MirrorStatus, QString> cases[] = {{MirrorStatus::initializing, "Status: INITIALIZING"},
                                                      {MirrorStatus::mirroring, "Status: MIRRORING"},
                                                      {MirrorStatus::stopped, "Status: STOPPED"},
                                                      {MirrorStatus::error, "Status: ERROR"}};
    for (const auto& [status, name] : cases) {
        SCOPED_TRACE(name.toStdString());
        window->update_status(status);
        EXPECT_EQ(accessible(window->status_label)->text(QAccessible::Name), name);
    }
}

// Tab and Shift+Tab go round drop-down, refresh, Stop and console, from the drop-down, which
// has the focus when the window opens; Tab in the console moves on without typing into it.
// Passing the drop-down by Tab starts nothing.
TEST_F(Keyboard, TabGoesRoundTheControlsInOrderAndStartsNothing) {
    add_two_cables();
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(QApplication::focusWidget(), window->output_channel_dropdown);
    // Where the keyboard is shows, on the drop-down as on the console: its border takes the
    // console's focus colour while it has the focus.
    EXPECT_EQ(border_of(window->output_channel_dropdown), QColor(0x89, 0xdc, 0xeb));
    const QString console_text = window->console->toPlainText();

    const std::vector<QWidget*> forward = {window->refresh_button, window->stop_button, window->console,
                                           window->output_channel_dropdown};
    for (int round = 0; round < 2; ++round) {
        for (QWidget* expected : forward) {
            ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
            EXPECT_EQ(QApplication::focusWidget(), expected) << "round " << round << ", want " << expected->objectName().toStdString();
            if (expected == window->refresh_button) {
                EXPECT_EQ(border_of(window->output_channel_dropdown), QColor(0x45, 0x47, 0x5a)) << "without the focus";
            }
        }
    }
    const std::vector<QWidget*> backward = {window->console, window->stop_button, window->refresh_button,
                                            window->output_channel_dropdown};
    for (QWidget* expected : backward) {
        ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Backtab, Qt::ShiftModifier));
        EXPECT_EQ(QApplication::focusWidget(), expected) << "want " << expected->objectName().toStdString();
    }
    EXPECT_EQ(window->console->toPlainText(), console_text);  // no tab was typed into the console
    EXPECT_TRUE(lib.events().empty());
    EXPECT_TRUE(choices().empty());
    EXPECT_EQ(status_text(), "\u25CF MONITORING");
}

// Every way of choosing by keys does what a choice with the mouse does, once: a closed drop-down
// takes the arrow keys, Home, End and a typed letter; the open list takes the arrows and Return,
// also for the entry already shown. Leaving the list with Escape, or an arrow that goes
// nowhere, chooses nothing. With a single entry the arrows go nowhere: Space and Return choose it.
struct KeyChoiceCase {
    const char* name;
    std::vector<Qt::Key> keys;  // the first on the closed drop-down, the rest where the focus is then
    const char* chosen;         // nullptr: nothing is chosen
    bool one_entry = false;     // only "Left In (2ch)" is listed
};

void PrintTo(const KeyChoiceCase& c, std::ostream* os) { *os << c.name; }

class KeyChoice : public Keyboard, public ::testing::WithParamInterface<KeyChoiceCase> {};

TEST_P(KeyChoice, StartsTheChosenEntryOnce) {
    const KeyChoiceCase& c = GetParam();
    if (c.one_entry) {
        add_one_cable();
    } else {
        add_two_cables();
    }
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_EQ(window->output_channel_dropdown->count(), c.one_entry ? 1 : 2);
    ASSERT_TRUE(choices().empty()) << "a choice was made before any key";
    ASSERT_EQ(QApplication::focusWidget(), window->output_channel_dropdown);
    QAbstractItemView* list = window->output_channel_dropdown->view();
    QuietStdout quiet;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        // After Space the keys go to the open list.
        if (i == 1) {
            ASSERT_TRUE(wait_until([&] { return list->isVisible(); })) << "Space did not open the list";
        }
        ASSERT_NO_FATAL_FAILURE(press(c.keys[i]));
    }
    ASSERT_TRUE(wait_until([&] { return !list->isVisible(); })) << "the list stayed open";
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));  // leaving the drop-down chooses nothing more
    EXPECT_EQ(QApplication::focusWidget(), window->refresh_button);
    const std::string out = quiet.take();
    if (c.chosen) {
        EXPECT_EQ(choices(), std::vector<std::string>{std::string("Output channel set to: ") + c.chosen});
        // The recording end of the chosen cable, device 2 (Left Out) or 4 (Right Out).
        const std::string capture = std::string(c.chosen).rfind("Left", 0) == 0 ? "2" : "4";
        EXPECT_EQ(lib.events(), (Events{"open " + capture + "->0 2ch->2ch @48000", "start"}));
        EXPECT_EQ(mirror.source_selected(), c.chosen);
        EXPECT_EQ(window->output_channel_var().toStdString(), c.chosen);
        EXPECT_EQ(status_text(), "\u25CF MIRRORING");
    } else {
        EXPECT_TRUE(choices().empty());
        EXPECT_TRUE(lib.events().empty()) << out;
        EXPECT_EQ(window->output_channel_var(), "Left In (2ch)");
        EXPECT_EQ(status_text(), "\u25CF MONITORING");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyChoice,
    ::testing::Values(KeyChoiceCase{"DownOnTheClosedDropDown", {Qt::Key_Down}, "Right In (2ch)"},
                      KeyChoiceCase{"EndOnTheClosedDropDown", {Qt::Key_End}, "Right In (2ch)"},
                      KeyChoiceCase{"ATypedLetter", {Qt::Key_R}, "Right In (2ch)"},
                      KeyChoiceCase{"UpOnTheFirstEntry", {Qt::Key_Up}, nullptr},
                      KeyChoiceCase{"HomeOnTheFirstEntry", {Qt::Key_Home}, nullptr},
                      KeyChoiceCase{"SpaceDownReturn", {Qt::Key_Space, Qt::Key_Down, Qt::Key_Return}, "Right In (2ch)"},
                      KeyChoiceCase{"SpaceReturnOnTheEntryShown", {Qt::Key_Space, Qt::Key_Return}, "Left In (2ch)"},
                      KeyChoiceCase{"SpaceDownEscape", {Qt::Key_Space, Qt::Key_Down, Qt::Key_Escape}, nullptr},
                      KeyChoiceCase{"OneEntrySpaceReturn", {Qt::Key_Space, Qt::Key_Return}, "Left In (2ch)", true},
                      KeyChoiceCase{"OneEntryDown", {Qt::Key_Down}, nullptr, true},
                      KeyChoiceCase{"OneEntryUp", {Qt::Key_Up}, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Space on a focused button runs it: Stop ends the mirror chosen by keys, refresh lists the
// sources again.
TEST_F(Keyboard, SpaceOnAFocusedButtonRunsIt) {
    add_two_cables();
    ASSERT_NO_FATAL_FAILURE(open_window());
    QuietStdout quiet;
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
    ASSERT_EQ(QApplication::focusWidget(), window->stop_button);
    ASSERT_TRUE(mirror.running());
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Space));
    EXPECT_FALSE(mirror.running());
    EXPECT_EQ(console_messages().back(), "Mirroring stopped.");
    EXPECT_EQ(status_text(), "\u25CF STOPPED");

    lib.clear();  // the cables are gone: the refresh finds nothing and says so
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Backtab, Qt::ShiftModifier));
    ASSERT_EQ(QApplication::focusWidget(), window->refresh_button);
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Space));
    EXPECT_EQ(console_messages().back(), "No working audio sources found");
    EXPECT_EQ(window->output_channel_dropdown->count(), 0);
}

}  // namespace
}  // namespace brevanta::testing
