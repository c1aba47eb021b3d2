#include "gui_fixture.h"

#include <QRegularExpression>
#include <QTextFragment>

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
        const char* tag;
        const char* color;
    } cases[] = {{"info", "#89dceb"},    {"success", "#a6e3a1"}, {"warning", "#FF0000"},
                 {"error", "#f38ba8"},   {"no-such-tag", "#cdd6f4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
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
    window->log("second", "error");
    EXPECT_EQ(console_messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(spans(first_line())[1].color, QColor("#89dceb"));
}

TEST_F(ConsoleLog, MultiLineMessageGetsOneTimestamp) {
    window->log("one\ntwo\nthree", "warning");
    const QString text = window->console->toPlainText();
    EXPECT_EQ(text.count(QRegularExpression("\\[\\d\\d:\\d\\d:\\d\\d\\]")), 1);
    EXPECT_TRUE(text.endsWith("] one\ntwo\nthree\n")) << text.toStdString();
}

TEST_F(ConsoleLog, TextIsInsertedAsPlainText) {
    window->log("<b>not bold</b> &amp;", "info");
    EXPECT_EQ(console_messages(), std::vector<std::string>{"<b>not bold</b> &amp;"});
}

// Lines logged from another thread are carried out on the GUI thread in call order.
TEST_F(ConsoleLog, LinesFromAnotherThreadArriveInOrder) {
    constexpr int kLines = 2000;
    std::thread worker([this] {
        for (int i = 0; i < kLines; ++i) window->log("line " + std::to_string(i), i % 2 ? "success" : "info");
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

}  // namespace
}  // namespace brevanta::testing
