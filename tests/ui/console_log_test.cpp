#include "gui_fixture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTextFragment>
#include <QTimer>

#include <thread>

namespace brevanta::testing {
namespace {

struct Span {
    QString text;
    QColor color;
};

// The coloured spans of one console line.
std::vector<Span> spans(const QTextBlock& block) {
    std::vector<Span> out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        out.push_back({f.text(), f.charFormat().foreground().color()});
    }
    return out;
}

class ConsoleLog : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        build();
        window->console->clear();
    }
    QTextBlock first_line() const { return window->console->document()->begin(); }
};

TEST_F(ConsoleLog, TimestampThenMessageInItsTagsColour) {
    const struct {
        const char* name;
        ConsoleTag tag;
        const char* color;
    } cases[] = {{"info", ConsoleTag::info, "#89dceb"},
                 {"success", ConsoleTag::success, "#a6e3a1"},
                 {"warning", ConsoleTag::warning, "#FF0000"},
                 {"error", ConsoleTag::error, "#f38ba8"},
                 {"no-such-tag", static_cast<ConsoleTag>(99), "#cdd6f4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->console->clear();
        window->log("Output channel set to: X", c.tag);
        const std::vector<Span> s = spans(first_line());
        ASSERT_EQ(s.size(), 2u);
        EXPECT_TRUE(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] $").match(s[0].text).hasMatch()) << s[0].text.toStdString();
        EXPECT_EQ(s[0].color, QColor("#6c7086"));
        EXPECT_EQ(s[1].text, "Output channel set to: X");
        EXPECT_EQ(s[1].color, QColor(c.color));
    }
}

TEST_F(ConsoleLog, DefaultTagIsInfoAndLinesAppendAtTheEnd) {
    window->log("first");
    window->console->moveCursor(QTextCursor::Start);  // where the user's cursor is does not matter
    window->log("second", ConsoleTag::error);
    EXPECT_EQ(console_messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(spans(first_line())[1].color, QColor("#89dceb"));
}

TEST_F(ConsoleLog, MultiLineMessageGetsOneTimestamp) {
    window->log("one\ntwo\nthree", ConsoleTag::warning);
    const QString text = window->console->toPlainText();
    EXPECT_EQ(text.count(QRegularExpression("\\[\\d\\d:\\d\\d:\\d\\d\\]")), 1);
    EXPECT_TRUE(text.endsWith("] one\ntwo\nthree\n")) << text.toStdString();
}

TEST_F(ConsoleLog, TextIsInsertedAsPlainText) {
    window->log("<b>not bold</b> &amp;", ConsoleTag::info);
    EXPECT_EQ(console_messages(), std::vector<std::string>{"<b>not bold</b> &amp;"});
}

// Lines logged from another thread are carried out on the GUI thread in call order.
TEST_F(ConsoleLog, LinesFromAnotherThreadArriveInOrder) {
    constexpr int kLines = 2000;
    std::thread worker([this] {
        for (int i = 0; i < kLines; ++i) {
            window->log("line " + std::to_string(i), i % 2 ? ConsoleTag::success : ConsoleTag::info);
        }
    });
    // Meanwhile the GUI thread logs too; both sequences stay in their own order.
    for (int i = 0; i < 50; ++i) window->log("gui " + std::to_string(i));
    // The window carries the worker's lines out while the worker still logs: joining it first
    // would order everything for ThreadSanitizer and hide a race in the hand-off.
    const bool arrived = wait_until([&] { return console_messages().size() == kLines + 50; }, 60000);
    worker.join();
    ASSERT_TRUE(arrived) << console_messages().size() << " lines";
    int next_worker = 0, next_gui = 0;
    for (const std::string& m : console_messages()) {
        if (m.rfind("line ", 0) == 0) EXPECT_EQ(m, "line " + std::to_string(next_worker++));
        else EXPECT_EQ(m, "gui " + std::to_string(next_gui++));
    }
    EXPECT_EQ(next_worker, kLines);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A new line and a new status show at once, laid out and painted, and nothing else runs
// meanwhile: no timer, no queued call (the caller may be a handler halfway through its work).
TEST_F(ConsoleLog, LineAndStatusArePaintedAtOnceWithoutRunningTheEventLoop) {
    root->show();
    ASSERT_TRUE(wait_until([&] { return root->isVisible(); }));
    QApplication::processEvents();
    PaintCounter console_paints(window->console->viewport());
    PaintCounter status_paints(window->status_label);
    bool queued_ran = false, timer_ran = false;
    QMetaObject::invokeMethod(root.get(), [&] { queued_ran = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, root.get(), [&] { timer_ran = true; });

    window->log("shown at once");
    window->update_status(MirrorStatus::initializing);  // a longer word than the label's first one

    EXPECT_FALSE(queued_ran);
    EXPECT_FALSE(timer_ran);
    EXPECT_GT(console_paints.paints, 0);
    EXPECT_GT(status_paints.paints, 0);
    EXPECT_GE(window->status_label->width(), window->status_label->sizeHint().width())
        << "the status label was not laid out for its new word";
    ASSERT_TRUE(wait_until([&] { return queued_ran && timer_ran; }));  // they run once the loop does
}

// Text the user types shows in the console's text colour, whatever the colour of the text
// next to the cursor: each case moves the cursor with the keyboard, as a user would.
TEST_F(ConsoleLog, TypedTextTakesTheConsoleTextColour) {
    const auto press = [this](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(window->console, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(window->console, &up);
    };
    const struct {
        const char* where;
        std::function<void()> arrange;
    } cases[] = {
        {"at the end, after a warning line",
         [&] {
             window->log("careful", ConsoleTag::warning);
             press(Qt::Key_End, Qt::ControlModifier);
         }},
        {"at the start of a line, before its time",
         [&] {
             window->log("first", ConsoleTag::error);
             press(Qt::Key_Home, Qt::ControlModifier);
         }},
        {"inside an error message",
         [&] {
             window->log("broken", ConsoleTag::error);
             press(Qt::Key_Home, Qt::ControlModifier);
             press(Qt::Key_End);
         }},
        {"at the end, when a line was logged after the cursor got there",
         [&] {
             press(Qt::Key_End, Qt::ControlModifier);
             window->log("later", ConsoleTag::success);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        window->console->clear();
        c.arrange();
        for (QChar ch : QStringLiteral("typed")) press(Qt::Key_unknown, Qt::NoModifier, ch);
        QTextDocument* document = window->console->document();
        const QTextCursor typed = document->find(QStringLiteral("typed"));
        ASSERT_FALSE(typed.isNull()) << window->console->toPlainText().toStdString();
        for (int at = typed.selectionStart(); at < typed.selectionEnd(); ++at) {
            QTextCursor after(document);
            after.setPosition(at + 1);  // the format of the character before the cursor
            EXPECT_EQ(after.charFormat().foreground().color(), QColor("#cdd6f4"))
                << "character " << at - typed.selectionStart() << " of the typed text";
        }
    }
}

}  // namespace
}  // namespace brevanta::testing
