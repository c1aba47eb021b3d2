/*
 * Finds broken relative links in Markdown by reading text line by line, with no full Markdown
 * parser. Both the link checker and the anchor collector split text into lines, pass each line
 * through a fence tracker and strip code spans before looking for links or anchor tags. The
 * checker resolves each destination against the root or the linking file's folder, and compares
 * fragments with anchors built from the target's headings, cached per file for one run. The fence
 * tracker carries state from line to line, so each text needs a fresh one, fed every line once and
 * in order. File names come from git where the root is a work tree's top, else from a directory
 * walk.
 */
#include "docs/link_check.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace brevanta::docs {

namespace fs = std::filesystem;

namespace {

// Splits at '\n' and drops one '\r' before it, so CRLF files give the same lines. The loop also
// runs with `start` equal to the size: "a\n" gives "a" and "", and empty text gives one empty
// line. Line numbers counted over the result therefore match the file's own.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Tracks fenced code blocks: a line of three or more '`' or '~' (indented at most three
// spaces) opens one, a line of at least as many of the same character closes it.
class Fences {
public:
    // Whether `line` is inside a code block or is one of its fences.
    bool code(const std::string& line) {
        const std::size_t indent = line.find_first_not_of(' ');
        // A blank line has no first non-space character, so it skips the fence test and takes
        // whatever state the tracker is in.
        if (indent != std::string::npos && indent <= 3 && (line[indent] == '`' || line[indent] == '~')) {
            const char c = line[indent];
            const std::size_t run = line.find_first_not_of(c, indent) == std::string::npos
                                        ? line.size() - indent
                                        : line.find_first_not_of(c, indent) - indent;
            if (run >= 3) {
                if (open_ == 0) {
                    // An opening '`' fence's info string may not contain a '`'.
                    if (c == '`' && line.find('`', indent + run) != std::string::npos) return false;
                    open_ = run;
                    char_ = c;
                    return true;
                }
                // A closing fence may have only spaces after it. Inside a block opened by four
                // backticks, a line of three, a line of '~' or one with an info string fails this
                // test and counts as code through the return below.
                if (c == char_ && run >= open_ && line.find_first_not_of(' ', indent + run) == std::string::npos) {
                    open_ = 0;
                    return true;
                }
            }
        }
        return open_ != 0;
    }

private:
    // Length of the fence that opened the current block, or 0 outside one. `char_` has meaning
    // only while this is not 0.
    std::size_t open_ = 0;
    char char_ = 0;
};

// The line with every code span taken out, or with only the backticks taken out (`keep_text`).
std::string without_code_spans(const std::string& line, bool keep_text) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '`') {
            out += line[i++];
            continue;
        }
        const std::size_t run = line.find_first_not_of('`', i) == std::string::npos ? line.size() - i
                                                                                     : line.find_first_not_of('`', i) - i;
        // The span ends at the next run of exactly as many backticks.
        std::size_t close = std::string::npos;
        // Looks ahead for a run of equal length and steps over longer or shorter ones whole. In
        // "``a`b``" the opening run is 2, the single backtick in the middle is skipped, and the
        // span closes at the last two.
        for (std::size_t j = i + run; j < line.size();) {
            if (line[j] != '`') {
                ++j;
                continue;
            }
            const std::size_t other = line.find_first_not_of('`', j) == std::string::npos
                                          ? line.size() - j
                                          : line.find_first_not_of('`', j) - j;
            if (other == run) {
                close = j;
                break;
            }
            j += other;
        }
        if (close == std::string::npos) {  // no closing run: the backticks are plain text
            out.append(line, i, run);
            i += run;
            continue;
        }
        if (keep_text) out.append(line, i + run, close - i - run);
        i = close + run;
    }
    return out;
}

// The heading's text as GitHub shows it: links and images reduced to their text, HTML tags,
// emphasis marks and backslash escapes dropped.
std::string shown_text(const std::string& heading) {
    // Code spans go first, keeping their text, because the patterns below know nothing of
    // backticks.
    std::string text = without_code_spans(heading, true);
    static const std::regex link(R"(!?\[([^\]]*)\]\([^)]*\))");
    text = std::regex_replace(text, link, "$1");
    static const std::regex tag(R"(<[^>]*>)");
    text = std::regex_replace(text, tag, "");
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The character after a backslash is copied without being tested, so "\*" leaves a '*' in
        // the text while a bare '*' is dropped. A backslash at the very end is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i];
        } else if (text[i] != '*') {
            out += text[i];
        }
    }
    return out;
}

// Returns nullopt for a line that is no heading, and an empty string for a heading without text
// such as "##". After the one to six '#' there must be a blank or the end of the line, so "#tag"
// is not a heading.
std::optional<std::string> heading_text(const std::string& line) {
    static const std::regex atx(R"(^ {0,3}#{1,6}(?:[ \t]+(.*?))?[ \t]*$)");
    std::smatch m;
    if (!std::regex_match(line, m, atx)) return std::nullopt;
    std::string text = m[1].str();
    // A closing sequence of '#' (after a space) is not part of the heading.
    static const std::regex closing(R"((^|[ \t]+)#+[ \t]*$)");
    // The blank required before the closing run protects a '#' that belongs to the text: "C# ##"
    // becomes "C#", and "C#" stays as it is.
    text = std::regex_replace(text, closing, "");
    return text;
}

std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits are checked before the conversion, so std::stoi can't throw here. A '%'
        // without two hex digits after it is copied as it stands: "a%20b" becomes "a b", "100%" is
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The link destinations on one line (code spans already taken out): after each "](" up to its
// closing ')', and the destination of a reference definition "[id]: target".
std::vector<std::string> destinations(const std::string& line) {
    std::vector<std::string> found;
    static const std::regex definition(R"(^ {0,3}\[[^\]]+\]:[ \t]*(\S+).*$)");
    std::smatch m;
    if (std::regex_match(line, m, definition)) {
        found.push_back(m[1].str());
        return found;
    }
    // The search resumes right after the "](" and not after the destination, so an image inside a
    // link gives both targets: "[![i](a.png)](b.md)" yields "a.png" and "b.md".
    for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
        std::size_t i = at + 2;
        while (i < line.size() && line[i] == ' ') ++i;
        std::string target;
        if (i < line.size() && line[i] == '<') {
            const std::size_t close = line.find('>', i);
            if (close == std::string::npos) continue;
            target = line.substr(i + 1, close - i - 1);
        } else {
            int depth = 0;
            for (; i < line.size(); ++i) {
                const char c = line[i];
                if (c == ' ' || c == '\t') break;  // a title may follow
                if (c == '(') ++depth;
                // Balanced parentheses belong to the target. For "a(b).md)" the '(' raises the
                // depth to 1, the first ')' takes it back to 0 and is kept, and the second finds 0
                // and ends the target.
                if (c == ')' && depth-- == 0) break;
                target += c;
            }
        }
        // An empty target is passed on as well, since check_links reports it as a fault.
        found.push_back(target);
    }
    return found;
}

// A target starting with "//" counts too: it names a host, not a path under the root.
bool has_scheme(const std::string& target) {
    static const std::regex scheme(R"(^[A-Za-z][A-Za-z0-9+.-]*:.*)");
    return target.rfind("//", 0) == 0 || std::regex_match(target, scheme);
}

bool is_markdown(const fs::path& path) {
    std::string ext = path.extension().string();
    // Taking the character as unsigned char matters: std::tolower is undefined for negative
    // values, which a plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".md" || ext == ".markdown";
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether `path` (normalised) lies inside `root` (normalised).
bool inside(const fs::path& root, const fs::path& path) {
    // The relative path starts with ".." when `path` lies above or beside `root`. It is worked out
    // from the text of the paths alone, which is why both must be normalised first.
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

std::string github_anchor(std::string_view heading) {
    // Works on whole code points, so a letter outside the 16-bit range is classified as one
    // character and not as two surrogates.
    const QList<uint> text = QString::fromUtf8(shown_text(std::string(heading))).toLower().toUcs4();
    QString anchor;
    for (const uint c : text) {
        const QChar::Category category = QChar::category(c);
        if (c == ' ') {
            // Spaces are not merged. In "A & B" the '&' is dropped but both spaces stay, giving
            // "a--b".
            anchor += u'-';
        } else if (c == '-' || QChar::isLetterOrNumber(c) || QChar::isMark(c) ||
                   category == QChar::Punctuation_Connector) {
            const char32_t point = c;
            anchor += QString::fromUcs4(&point, 1);
        }
    }
    return anchor.toStdString();
}

std::vector<std::string> anchors_of(std::string_view markdown) {
    std::vector<std::string> anchors;
    std::map<std::string, int> seen;
    Fences fences;
    static const std::regex explicit_anchor(R"re(<a\s+(?:[^>]*\s)?(?:id|name)\s*=\s*"([^"]+)")re");
    for (const std::string& line : split_lines(markdown)) {
        if (fences.code(line)) continue;
        if (const std::optional<std::string> text = heading_text(line)) {
            const std::string base = github_anchor(*text);
            // The count is kept per unnumbered anchor, so three headings "Setup" give "setup",
            // "setup-1" and "setup-2".
            const int n = seen[base]++;
            anchors.push_back(n == 0 ? base : base + "-" + std::to_string(n));
            continue;
        }
        // An anchor tag quoted in a code span is only an example, so spans are removed before the
        // search.
        const std::string plain = without_code_spans(line, false);
        for (std::sregex_iterator it(plain.begin(), plain.end(), explicit_anchor), end; it != end; ++it) {
            anchors.push_back((*it)[1].str());
        }
    }
    return anchors;
}

std::vector<LinkFault> check_links(const fs::path& root_in, const std::vector<std::string>& files) {
    const fs::path root = fs::weakly_canonical(root_in).lexically_normal();
    std::map<fs::path, std::vector<std::string>> anchor_cache;
    // Parses each target file at most once per run. The returned reference stays valid as the
    // cache grows, because std::map does not move its elements. A file that can't be read counts
    // as having no anchors.
    const auto anchors_in = [&](const fs::path& file) -> const std::vector<std::string>& {
        auto found = anchor_cache.find(file);
        if (found == anchor_cache.end()) {
            found = anchor_cache.emplace(file, anchors_of(read_text(file).value_or(""))).first;
        }
        return found->second;
    };

    std::vector<LinkFault> faults;
    for (const std::string& name : files) {
        const fs::path file = (root / name).lexically_normal();
        const std::optional<std::string> text = read_text(file);
        if (!text) {
            faults.push_back({name, 0, "", "cannot be read"});
            continue;
        }
        Fences fences;
        int number = 0;
        for (const std::string& line : split_lines(*text)) {
            ++number;
            if (fences.code(line)) continue;
            for (const std::string& target : destinations(without_code_spans(line, false))) {
                const auto fault = [&](const std::string& problem) {
                    faults.push_back({fs::path(name).generic_string(), number, target, problem});
                };
                if (target.empty()) {
                    fault("empty link");
                    continue;
                }
                if (has_scheme(target)) continue;
                const std::size_t hash = target.find('#');
                // The target is split at '#' before decoding, so an encoded '#' stays part of the
                // file name: "a%23b.md#x" gives the path "a#b.md" and the fragment "x".
                const std::string path_part = percent_decoded(target.substr(0, hash));
                const std::string fragment =
                    hash == std::string::npos ? "" : percent_decoded(target.substr(hash + 1));
                // A target with a fragment only, such as "#setup", points into the file that holds
                // it.
                fs::path linked = file;
                if (!path_part.empty()) {
                    // The leading '/' has to be cut off, because appending an absolute path with
                    // operator/ would replace `root` altogether.
                    linked = path_part.front() == '/' ? root / path_part.substr(1) : file.parent_path() / path_part;
                    linked = linked.lexically_normal();
                    if (!linked.empty() && !linked.has_filename()) linked = linked.parent_path();  // "folder/"
                    // Tested before the existence check, so a link that leaves the root is
                    // reported as such whether or not its target exists.
                    if (!inside(root, linked) && linked != root) {
                        fault("points outside the repository");
                        continue;
                    }
                    if (!fs::exists(linked)) {
                        fault("no such file: " + linked.lexically_relative(root).generic_string());
                        continue;
                    }
                }
                // Without a fragment, existence is enough. Fragments on folders or on other file
                // types, such as "main.cpp#L10", are not checked, as anchors are collected from
                // Markdown only.
                if (fragment.empty() || fs::is_directory(linked) || !is_markdown(linked)) continue;
                const std::vector<std::string>& anchors = anchors_in(linked);
                if (std::find(anchors.begin(), anchors.end(), fragment) == anchors.end()) {
                    fault("no heading with the anchor #" + fragment + " in " +
                          linked.lexically_relative(root).generic_string());
                }
            }
        }
    }
    return faults;
}

std::vector<std::string> markdown_files(const fs::path& root_in, std::string* how) {
    const fs::path root = fs::weakly_canonical(root_in);
    std::vector<std::string> files;
    // git's own list when `root` is the top of its work tree.
    const std::string quoted = "'" + root.string() + "'";
    // The output is the work tree's top on the first line, then the file names, each ended by a
    // NUL. With -z git prints names verbatim, without quoting unusual characters.
    const std::string command = "git -C " + quoted + " rev-parse --show-toplevel 2>/dev/null && git -C " + quoted +
                                " ls-files -z -- '*.md' '*.markdown' 2>/dev/null";
    std::string output;
    // A quote in the path would end the shell's quoting early. No command is run then, `output`
    // stays empty and the directory walk below takes over.
    if (root.string().find('\'') == std::string::npos) {
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            // Partial output of a failed command is thrown away, which also leads to the walk.
            if (::pclose(pipe) != 0) output.clear();
        }
    }
    const std::size_t first_line = output.find('\n');
    // When `root` is a folder further down in a work tree, git names a different top and its list
    // is not used.
    if (first_line != std::string::npos &&
        fs::weakly_canonical(output.substr(0, first_line)) == root) {
        std::string rest = output.substr(first_line + 1);
        std::size_t start = 0;
        for (std::size_t end = rest.find('\0'); end != std::string::npos; end = rest.find('\0', start)) {
            if (end > start) files.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
        if (how) *how = "the files git tracks";
    } else {
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const std::string leaf = it->path().filename().string();
            // Only folders are skipped by name: "build-debug" is not entered, while a file
            // "build.md" is still listed.
            if (it->is_directory() &&
                (leaf.front() == '.' || leaf.rfind("build", 0) == 0 || leaf == "dist" || leaf == "demo-output" ||
                 leaf == "bench-results" || leaf == "try-windows-output")) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && is_markdown(it->path())) {
                files.push_back(it->path().lexically_relative(root).generic_string());
            }
        }
        if (how) *how = "every Markdown file found (not a git work tree's top)";
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace brevanta::docs
