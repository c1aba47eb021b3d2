#pragma once

// Relative links in Markdown files, checked as GitHub resolves them: the file a link names must
// exist, and a "#fragment" must be the anchor of a heading in the file it points at.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta::docs {

// The anchor GitHub gives a heading: its text as shown (code spans, emphasis and links reduced
// to their text), lower-cased; letters, digits, marks, '_' and '-' kept, each space made '-',
// everything else dropped. "The ALSA path's low default" gives "the-alsa-paths-low-default".
std::string github_anchor(std::string_view heading);

// Every anchor a Markdown text offers, in order: one per ATX heading ("# …" to "###### …"),
// outside fenced code blocks; a repeated anchor gets "-1", "-2", … as on GitHub. Explicit
// <a id="…"> and <a name="…"> anchors are added too.
std::vector<std::string> anchors_of(std::string_view markdown);

struct LinkFault {
    std::string file;    // relative to the root, with '/'
    int line = 0;        // 1-based
    std::string target;  // the link as written
    std::string problem;

    bool operator==(const LinkFault&) const = default;
};

// Checks every relative link of the given Markdown files (paths relative to `root`): inline
// links and images "[text](target)" and reference definitions "[id]: target", outside code
// spans and fenced code blocks. Links with a scheme (https:, mailto:) are not followed. A link
// must stay inside `root`.
std::vector<LinkFault> check_links(const std::filesystem::path& root, const std::vector<std::string>& files);

// The Markdown files (*.md) of the repository at `root`, relative to it, sorted: those git
// tracks when `root` is the top of a git work tree, otherwise every one found below `root`
// outside hidden folders and build output. `how` says which of the two it was.
std::vector<std::string> markdown_files(const std::filesystem::path& root, std::string* how = nullptr);

}  // namespace brevanta::docs
