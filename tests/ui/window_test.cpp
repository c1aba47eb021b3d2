/*
 * Builds the main window and checks its place on the screen, its widgets and texts, its layout at
 * several sizes and its status colours. Widgets are reached through the window's members or by
 * object name, so those names are part of what is tested. The layout tests show the window and
 * wait until it is visible, then let Qt process its events after each resize, because geometry
 * read earlier could still be the old one.
 */
#include "gui_fixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace brevanta::testing {
namespace {

using WindowTest = GuiTest;

TEST_F(WindowTest, TitleSizeAndCentredPosition) {
    AudioMonitorGUI& w = build();
    EXPECT_TRUE(w.root->windowTitle().startsWith("Brevanta - "));
    EXPECT_EQ(w.root->size(), QSize(1000, 600));
    // The offscreen screen is smaller than the window, so the formula may go negative.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 500 and 300 are half the window's size. A screen 800 wide gives x = 400 - 500 = -100.
    EXPECT_EQ(w.root->pos(), QPoint(screen.width() / 2 - 500, screen.height() / 2 - 300));
}

TEST_F(WindowTest, EveryNamedWidgetIsThereWithItsText) {
    AudioMonitorGUI& w = build();
    for (const char* name : {"bottom_bar", "main_frame", "left_frame", "right_frame", "status_frame",
                             "channel_select_frame", "image_container", "stats_frame", "console", "image_label"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(w.root->findChild<QWidget*>(name), nullptr);
    }
    // The label must exist under that name, as the result is used at once.
    auto text = [&](const char* name) { return w.root->findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(text("console_title"), "BREVANTA CONSOLE");
    EXPECT_EQ(text("mirror_channel_label"), "MIRROR CHANNEL");
    EXPECT_EQ(text("status_heading"), "STATUS");
    // The status shown before any mirror has reported one.
    EXPECT_EQ(text("status_label"), QString::fromUtf8("\u25CF MONITORING"));
    EXPECT_EQ(text("stats_heading"), "STATISTICS");
    EXPECT_EQ(text("stats_text"), "Checks: 0\nAlerts: 0");
    EXPECT_EQ(w.refresh_button->text(), QString::fromUtf8("\u27F3"));
    EXPECT_EQ(w.stop_button->text(), "Stop Mirroring");
    EXPECT_FALSE(w.output_channel_dropdown->isEditable());
    EXPECT_FALSE(w.console->isReadOnly());  // the user may type into the console
}

TEST_F(WindowTest, RightColumnKeepsItsWidthAndBottomBarItsRoomWhenShrunk) {
    AudioMonitorGUI& w = build();
    w.root->show();
    ASSERT_TRUE(wait_until([&] { return w.root->isVisible(); }));
    auto* right = w.root->findChild<QWidget*>("right_frame");
    auto* bottom = w.root->findChild<QWidget*>("bottom_bar");
    QApplication::processEvents();
    // Taken once the first layout has settled; the sizes below are held against this height.
    const int bottom_height = bottom->height();
    EXPECT_EQ(right->width(), 250);
    EXPECT_GT(bottom_height, 0);

    // Two sizes smaller than the starting one, then a larger one, so the fixed parts must neither
    // shrink nor stretch.
    for (QSize size : {QSize(700, 250), QSize(400, 120), QSize(1400, 900)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        w.root->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(right->width(), 250);
        EXPECT_EQ(bottom->height(), bottom_height);
        // bottom() is the last row inside the rectangle, so in a window 120 high it may be 119 at
        // most. The window's actual height is used, not the one asked for.
        EXPECT_LE(bottom->geometry().bottom(), w.root->height() - 1);  // still inside the window
    }
}

// The mirror reports a status; the window shows its word after the dot, in its colour.
TEST_F(WindowTest, StatusShowsDotWordAndColour) {
    AudioMonitorGUI& w = build();
    const struct {
        MirrorStatus status;
        const char* word;
        const char* color;
    } cases[] = {{MirrorStatus::initializing, "INITIALIZING", "#89dceb"},
                 {MirrorStatus::mirroring, "MIRRORING", "#a6e3a1"},
                 {MirrorStatus::error, "ERROR", "#f38ba8"},
                 {MirrorStatus::stopped, "STOPPED", "#f9e2af"}};
    // The same label goes through the four statuses in turn, so each one must also replace the
    // colour of the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        w.update_status(c.status);
        w.status_label->ensurePolished();  // its style sheet reaches the palette when polished
        EXPECT_EQ(w.status_label->text(), QString::fromUtf8("\u25CF ") + c.word);
        EXPECT_EQ(w.status_label->palette().color(QPalette::WindowText), QColor(c.color));
    }
}

// The console heading sits at the top of its column at its own width (no fill), centred like
// the other headings, whatever the window's width.
TEST_F(WindowTest, ConsoleHeadingIsCentredAtTheTopOfItsColumn) {
    AudioMonitorGUI& w = build();
    w.root->show();
    ASSERT_TRUE(wait_until([&] { return w.root->isVisible(); }));
    auto* title = w.root->findChild<QLabel*>("console_title");
    auto* column = w.root->findChild<QWidget*>("left_frame");
    for (QSize size : {QSize(1000, 600), QSize(700, 400), QSize(1400, 900)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        w.root->resize(size);
        QApplication::processEvents();
        // The title's position is relative to its parent, so this and the checks below rely on the
        // title and the console lying directly in the left column.
        EXPECT_EQ(title->y(), 0);
        // A heading stretched across the column would be wider than its size hint.
        EXPECT_EQ(title->width(), title->sizeHint().width());
        // Centres are whole pixels, so an odd and an even width can differ by one.
        EXPECT_LE(std::abs(title->geometry().center().x() - column->rect().center().x()), 1)
            << "heading at x " << title->x() << " in a column " << column->width() << " px wide";
        EXPECT_LT(title->geometry().bottom(), w.console->y());
    }
}

}  // namespace
}  // namespace brevanta::testing
