// Every relative link and anchor in the repository's Markdown files resolves, as GitHub resolves
// them; and the check finds the faults planted in tests/docs/fixture/.
#include "docs/link_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace brevanta::docs {
namespace {

std::string listed(const std::vector<LinkFault>& faults) {
    std::string out;
    for (const LinkFault& f : faults) {
        out += "  " + f.file + ":" + std::to_string(f.line) + ": (" + f.target + ") " + f.problem + "\n";
    }
    return out;
}

struct AnchorCase {
    const char* name;
    const char* heading;
    const char* anchor;
};

void PrintTo(const AnchorCase& c, std::ostream* os) { *os << '"' << c.heading << '"'; }

class GithubAnchor : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(GithubAnchor, IsWhatGithubMakes) {
    EXPECT_EQ(github_anchor(GetParam().heading), GetParam().anchor);
}

INSTANTIATE_TEST_SUITE_P(
    Headings, GithubAnchor,
    ::testing::Values(AnchorCase{"Plain", "Where it writes", "where-it-writes"},
                      AnchorCase{"Apostrophe", "The ALSA path's low default", "the-alsa-paths-low-default"},
                      AnchorCase{"Comma", "Threads and COM, window placement", "threads-and-com-window-placement"},
                      AnchorCase{"CodeSpan", "`scripts/test.sh`: its stages", "scriptstestsh-its-stages"},
                      AnchorCase{"Emphasis", "**Linux**, *JACK* host API", "linux-jack-host-api"},
                      AnchorCase{"Link", "See [the notes](notes.md) first", "see-the-notes-first"},
                      AnchorCase{"Underscore", "snake_case and kebab-case", "snake_case-and-kebab-case"},
                      AnchorCase{"SymbolBetweenSpaces", "1000 × 600 & more", "1000--600--more"},
                      AnchorCase{"UnicodeLetters", "Größe und Änderung", "größe-und-änderung"},
                      AnchorCase{"Ellipsis", "Mirroringing …", "mirroringing-"}),
    [](const ::testing::TestParamInfo<AnchorCase>& info) { return std::string(info.param.name); });

TEST(HeadingAnchors, RepeatsAreNumberedAndFencesHoldNoHeadings) {
    const std::vector<std::string> anchors = anchors_of("# Notes\n"
                                                        "text\n"
                                                        "## Notes ##\n"
                                                        "```sh\n"
                                                        "# a comment, not a heading\n"
                                                        "```\n"
                                                        "### Notes\n"
                                                        "#not a heading either\n"
                                                        "<a id=\"kept\"></a>\n");
    EXPECT_EQ(anchors, (std::vector<std::string>{"notes", "notes-1", "notes-2", "kept"}));
}

TEST(DocsLinks, FixtureFaultsAreFoundAndNothingElse) {
    const std::string root = BV_DOCS_FIXTURE;
    const std::vector<std::string> files = markdown_files(root);
    ASSERT_EQ(files, (std::vector<std::string>{"index.md", "other.md", "sub/page.md"}));
    const std::vector<LinkFault> faults = check_links(root, files);
    const std::vector<LinkFault> expected = {
        {"index.md", 20, "missing.md", "no such file: missing.md"},
        {"index.md", 22, "#no-such-heading", "no heading with the anchor #no-such-heading in index.md"},
        {"index.md", 24, "other.md#not-there", "no heading with the anchor #not-there in other.md"},
        {"index.md", 26, "other.md#a-heading,-with-punctuation!",
         "no heading with the anchor #a-heading,-with-punctuation! in other.md"},
        {"index.md", 28, "../outside.md", "points outside the repository"},
        {"index.md", 30, "sub/missing.md", "no such file: sub/missing.md"},
    };
    EXPECT_EQ(faults, expected) << "found:\n" << listed(faults);
}

TEST(DocsLinks, EveryRelativeLinkInTheRepositoryResolves) {
    const std::string root = BV_SOURCE_DIR;
    std::string how;
    std::vector<std::string> files = markdown_files(root, &how);
    // The fixture is broken on purpose (the test above).
    std::erase_if(files, [](const std::string& f) { return f.rfind("tests/docs/fixture/", 0) == 0; });
    std::cout << "Checking the links of " << files.size() << " Markdown files (" << how << ")\n";
    ASSERT_NE(std::find(files.begin(), files.end(), "README.md"), files.end()) << "README.md was not found";
    const std::vector<LinkFault> faults = check_links(root, files);
    EXPECT_TRUE(faults.empty()) << faults.size() << " broken links:\n" << listed(faults);
}

}  // namespace
}  // namespace brevanta::docs
