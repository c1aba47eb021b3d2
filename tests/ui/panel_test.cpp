/*
 * Checks how the window loads its picture and what it shows when it can't. The fixture builds a
 * real AudioMonitorGUI over an in-memory device catalogue, and its constructor already loads the
 * built-in picture. Tests then replace default_image_data and call _load_images(), or call
 * _show_placeholder() directly. Results are read from the pixmap, the console's text and the
 * placeholder labels. Console lines and placeholders pile up in one window, so the table test
 * compares counts before and after each load.
 */
#include "scoped_env.h"

#include "support/memory_catalogue.h"
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "ui/audio_monitor_gui.h"
#include "ui/fonts.h"
#include "ui/picture.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brevanta {
namespace {

using testing::ScopedEnv;

struct ConsoleLine {
    std::string message;
    QColor colour;
};

// A new window for each test, with its icon directed into a temporary folder.
class PicturePanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        env_.set("LOCALAPPDATA", data_.path().toStdString());  // the window writes its icon there
        root_ = std::make_unique<QWidget>();
        window_ = std::make_unique<AudioMonitorGUI>(root_.get(), mirror_);
    }
    void TearDown() override {
        // The window was built on root_ and mirror_, so it goes first, then the root widget; the
        // mirror is a member and outlives both.
        window_.reset();
        root_.reset();
    }

    // Console lines without the "[hh:mm:ss] " stamp, with the colour the message is shown in.
    std::vector<ConsoleLine> console_lines() const {
        std::vector<ConsoleLine> out;
        for (QTextBlock b = window_->console->document()->begin(); b.isValid(); b = b.next()) {
            if (b.text().isEmpty()) continue;
            QColor colour;
            // Each fragment overwrites the colour, so the last one wins: the message's, not the
            // time stamp's.
            for (auto it = b.begin(); !it.atEnd(); ++it) colour = it.fragment().charFormat().foreground().color();
            // The stamp is 11 characters: two brackets, eight for hh:mm:ss and the space after it.
            out.push_back({b.text().mid(11).toStdString(), colour});
        }
        return out;
    }

    // Found by object name, so a placeholder created without that name would not be counted.
    QList<QLabel*> placeholders() const {
        return window_->image_container->findChildren<QLabel*>("placeholder_label");
    }

    QTemporaryDir data_;
    ScopedEnv env_;
    // Each of these three is built on the one before it, so their order matters: destruction runs
    // backwards, mirror first and catalogue last.
    MemoryCatalogue lib_;
    LocalMirrorHost host_{lib_};
    MirrorController mirror_{host_};
    std::unique_ptr<QWidget> root_;
    std::unique_ptr<AudioMonitorGUI> window_;
};

// Encodes a plain one-colour picture in memory; only its size matters to the tests.
QByteArray png_of_size(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(0xf5, 0xe0, 0xdc));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

TEST_F(PicturePanel, WindowShowsTheBuiltInPictureAsAThumbnail) {
    // Nothing has called _load_images() here, so this picture comes from the constructor.
    ASSERT_TRUE(window_->photo_default.has_value());
    EXPECT_EQ(window_->photo_default->size(), QSize(230, 339));
    EXPECT_EQ(window_->image_label->pixmap().size(), QSize(230, 339));
    EXPECT_TRUE(placeholders().isEmpty());
}

TEST_F(PicturePanel, EachPictureLeadsToExactlyOneOutcome) {
    struct Case {
        const char* name;
        QByteArray data;
        std::string line;  // expected new console line, empty when none; compared as a prefix
        const char* colour;
        QSize shown;       // pixmap size when the picture loads
    };
    // The last two cases show the scaling rule: 120x90 is narrower than the 230 pixel thumbnail
    // and is not enlarged, while 920x200 shrinks by 920 / 230 = 4 to 230x50. Data that is empty or
    // blank is reported differently from data that fails to decode.
    const Case cases[] = {
        {"no data", QByteArray(), "Default image data is empty", "#ff0000", {}},
        {"white space only", QByteArray(" \t\r\n \x0b\x0c"), "Default image data is empty", "#ff0000", {}},
        {"not a picture", QByteArray("GIF? no, just text"), "Error loading default image: cannot decode image", "#f38ba8", {}},
        {"PNG cut short", default_picture_bytes().left(300), "Error loading default image: cannot decode image", "#f38ba8", {}},
        {"small picture kept as is", png_of_size(120, 90), "", nullptr, {120, 90}},
        {"wide picture scaled to the width", png_of_size(920, 200), "", nullptr, {230, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the constructor or the previous case left, so an old picture can't pass for
        // a new one, and a failed load must leave both empty.
        window_->photo_default.reset();
        window_->image_label->clear();
        const auto lines_before = console_lines().size();
        const auto placeholders_before = placeholders().size();

        window_->default_image_data = c.data;
        window_->_load_images();

        const auto lines = console_lines();
        if (c.line.empty()) {
            EXPECT_EQ(lines.size(), lines_before);
            EXPECT_EQ(placeholders().size(), placeholders_before);
            // Stops here when there is no picture, since the next line dereferences the optional.
            ASSERT_TRUE(window_->photo_default.has_value());
            EXPECT_EQ(window_->photo_default->size(), c.shown);
            EXPECT_EQ(window_->image_label->pixmap().size(), c.shown);
        } else {
            ASSERT_EQ(lines.size(), lines_before + 1);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and any further detail after it is accepted.
            EXPECT_EQ(lines.back().message.rfind(c.line, 0), 0u) << lines.back().message;
            EXPECT_EQ(lines.back().colour, QColor(c.colour));
            // Placeholders of earlier failed cases stay in the panel, so only the increase by one
            // is meaningful.
            EXPECT_EQ(placeholders().size(), placeholders_before + 1);
            EXPECT_FALSE(window_->photo_default.has_value());
            EXPECT_TRUE(window_->image_label->pixmap().isNull());
        }
    }
}

TEST_F(PicturePanel, PlaceholderSitsBelowThePictureAndEachCallAddsOne) {
    window_->_show_placeholder();
    window_->_show_placeholder();
    const QList<QLabel*> labels = placeholders();
    ASSERT_EQ(labels.size(), 2);

    // The position and stretch checks below need a box layout; the cast gives null for any other
    // kind.
    auto* layout = qobject_cast<QBoxLayout*>(window_->image_container->layout());
    ASSERT_NE(layout, nullptr);
    const int picture_at = layout->indexOf(window_->image_label);
    const QFont expected_font = ui_font(14);
    for (QLabel* label : labels) {
        EXPECT_EQ(label->text(), "\nIMAGE\nPLACEHOLDER");
        EXPECT_EQ(label->font().family(), expected_font.family());
        EXPECT_EQ(label->font().pointSize(), 14);
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        const int at = layout->indexOf(label);
        // indexOf gives -1 for a widget outside the layout, so a label that was never added fails
        // here too.
        EXPECT_GT(at, picture_at);
        // A stretch of at least 1 lets the label take a share of the spare space in the panel.
        EXPECT_GE(layout->stretch(at), 1);
        EXPECT_TRUE(label->styleSheet().contains("#6c7086")) << label->styleSheet().toStdString();
        EXPECT_TRUE(label->styleSheet().contains("#181825")) << label->styleSheet().toStdString();
    }
    // Children are listed in the order they were added, so the second call's label must lie below
    // the first's.
    EXPECT_LT(layout->indexOf(labels[0]), layout->indexOf(labels[1]));
}

}  // namespace
}  // namespace brevanta
