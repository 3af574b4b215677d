/*
 * Limits file access to the log folders and some paths near them, by matching path components
 * against patterns. A path is judged as given and, where links may matter, by its real path, which
 * may match the patterns either as written or with their literal prefixes resolved. A walk
 * remembers where its root really lies, so later reads below it can skip resolving each path. The
 * resolved scopes and the walked roots are shared state under one mutex, which is not held during
 * calls to the wrapped access.
 */
#include "zelk/core/file_scope.hpp"

#include "zelk/core/tools.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zelk::core {

namespace {

// Empty parts are kept: "/a/" gives "", "a" and "", and the callers drop them. The views point
// into the caller's text and must not outlive it.
std::vector<std::string_view> splitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "*" within one component; a wildcard may not stand for a leading dot.
bool globMatch(std::string_view pattern, std::string_view text) {
    if (!text.empty() && text.front() == '.' && (pattern.empty() || pattern.front() != '.')) {
        return false;
    }
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            // Gives the latest star one more character and tries again; earlier stars need no
            // second try. For "*.log" on "a.b.log" the star grows from nothing to "a", "a." and
            // then "a.b", where the rest fits.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::string joinComponents(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) {
        path += '/';
        path += part;
    }
    return path.empty() ? "/" : path;
}

} // namespace

// Parses the patterns once, so that matching works on ready components. The ".." parts of home are
// worked out here because allows() refuses paths that hold one, so a pattern with a literal ".."
// could not match.
FileScope::FileScope(const std::vector<std::string>& patterns, std::string_view home) {
    std::vector<std::string> homeParts;
    for (auto part : splitComponents(home)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!homeParts.empty()) {
                homeParts.pop_back();
            }
            continue;
        }
        homeParts.emplace_back(part);
    }
    for (const auto& text : patterns) {
        Pattern pattern;
        std::string_view rest = text;
        // Counts only as a whole component: "$HOME/x" is expanded, while "$HOMER/x" stays literal.
        if (rest.starts_with("$HOME") && (rest.size() == 5 || rest[5] == '/')) {
            for (const auto& part : homeParts) {
                pattern.push_back({Kind::Literal, part});
            }
            rest.remove_prefix(5);
        }
        for (auto part : splitComponents(rest)) {
            if (part.empty()) {
                continue;
            }
            // Only a component that is exactly "**" spans folder levels; "a**" is a glob within
            // one level.
            if (part == "**") {
                pattern.push_back({Kind::AnyComponents, {}});
            } else if (part.find('*') != std::string_view::npos) {
                pattern.push_back({Kind::Glob, std::string(part)});
            } else {
                pattern.push_back({Kind::Literal, std::string(part)});
            }
        }
        patterns_.push_back(std::move(pattern));
    }
}

// Matches the pattern from p on against the parts from c on, and both must be used up together. No
// part may be empty, since front() is called on them; allows() sees to that.
bool FileScope::matchFrom(const Pattern& pattern, std::size_t p,
                          std::span<const std::string_view> parts, std::size_t c) {
    if (p == pattern.size()) {
        return c == parts.size();
    }
    const Component& component = pattern[p];
    if (component.kind == Kind::AnyComponents) {
        const std::size_t least = p + 1 == pattern.size() ? 1 : 0;
        for (std::size_t taken = 0; c + taken <= parts.size(); ++taken) {
            if (taken > 0 && parts[c + taken - 1].front() == '.') {
                return false; // no wildcard crosses a dot component
            }
            if (taken >= least && matchFrom(pattern, p + 1, parts, c + taken)) {
                return true;
            }
        }
        return false;
    }
    if (c == parts.size()) {
        return false;
    }
    const bool same = component.kind == Kind::Literal ? component.text == parts[c]
                                                      : globMatch(component.text, parts[c]);
    return same && matchFrom(pattern, p + 1, parts, c + 1);
}

// Refuses paths that are not in normal form instead of cleaning them up: a relative path, a
// doubled or trailing slash, "." and ".." all give false. The path "/" has no components and
// matches only a pattern without any.
bool FileScope::allows(std::string_view path) const {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // Asked for every path a walk meets: the components of a usual depth are held in place.
    std::array<std::string_view, 32> held;
    std::vector<std::string_view> spilled;
    std::span<const std::string_view> parts;
    if (path.size() > 1) {
        const std::string_view below = path.substr(1);
        // One component more than there are slashes: "/a/b/c" leaves "a/b/c", with two slashes and
        // three components. Counting first lets up to 32 of them stay in held without an
        // allocation.
        const auto count =
            static_cast<std::size_t>(std::count(below.begin(), below.end(), '/')) + 1;
        std::span<std::string_view> filled;
        if (count <= held.size()) {
            filled = std::span(held).first(count);
        } else {
            spilled.resize(count);
            filled = spilled;
        }
        std::size_t start = 0;
        for (std::string_view& part : filled) {
            const std::size_t end = std::min(below.find('/', start), below.size());
            part = below.substr(start, end - start);
            if (part.empty() || part == "." || part == "..") {
                return false;
            }
            start = end + 1;
        }
        parts = filled;
    }
    for (const auto& pattern : patterns_) {
        if (matchFrom(pattern, 0, parts, 0)) {
            return true;
        }
    }
    return false;
}

FileScope FileScope::resolved(
    const std::function<std::optional<std::string>(const std::string&)>& resolve) const {
    FileScope result;
    for (const auto& pattern : patterns_) {
        std::size_t literal = 0;
        std::vector<std::string> prefix;
        while (literal < pattern.size() && pattern[literal].kind == Kind::Literal) {
            prefix.push_back(pattern[literal].text);
            ++literal;
        }
        auto real = resolve(joinComponents(prefix));
        // A prefix that cannot be resolved, such as a folder not yet created, keeps its pattern as
        // written, so no pattern is lost.
        if (!real || real->empty() || real->front() != '/') {
            result.patterns_.push_back(pattern);
            continue;
        }
        Pattern replaced;
        for (auto part : splitComponents(std::string_view(*real).substr(1))) {
            if (!part.empty()) {
                replaced.push_back({Kind::Literal, std::string(part)});
            }
        }
        replaced.insert(replaced.end(), pattern.begin() + static_cast<std::ptrdiff_t>(literal),
                        pattern.end());
        result.patterns_.push_back(std::move(replaced));
    }
    return result;
}

// Folders must be absolute, as the first character is taken to be the slash. They are literal
// text, so a "*" in a folder name is no wildcard. With themselves set, each folder gives two
// patterns, itself and then its contents, and exactly() relies on that order.
FileScope FileScope::below(const std::vector<std::string>& folders, bool themselves) {
    FileScope scope;
    for (const std::string& folder : folders) {
        Pattern pattern;
        if (folder.size() > 1) {
            for (auto part : splitComponents(std::string_view(folder).substr(1))) {
                if (!part.empty()) {
                    pattern.push_back({Kind::Literal, std::string(part)});
                }
            }
        }
        if (themselves) {
            scope.patterns_.push_back(pattern);
        }
        pattern.push_back({Kind::AnyComponents, {}});
        scope.patterns_.push_back(std::move(pattern));
    }
    return scope;
}

FileScope FileScope::exactly(const std::vector<std::string>& paths) {
    FileScope scope = below(paths, true);
    // below() gives each path, then what lies below it: keep the paths alone.
    std::vector<Pattern> alone;
    for (std::size_t i = 0; i < scope.patterns_.size(); i += 2) {
        alone.push_back(std::move(scope.patterns_[i]));
    }
    scope.patterns_ = std::move(alone);
    return scope;
}

FileScope& FileScope::add(const FileScope& other) {
    patterns_.insert(patterns_.end(), other.patterns_.begin(), other.patterns_.end());
    return *this;
}

void FileScope::addNear(const std::string& folder, std::string_view pattern) {
    std::vector<std::string> parts;
    for (auto part : splitComponents(folder)) {
        if (!part.empty()) {
            parts.emplace_back(part);
        }
    }
    Pattern added;
    bool leading = true;
    for (auto part : splitComponents(pattern)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (leading && part == "..") {
            if (parts.empty()) {
                return; // nothing lies above the root folder
            }
            parts.pop_back();
            continue;
        }
        // The folder's parts are copied in only at the first name, after the leading ".." have
        // shortened them.
        if (leading) {
            for (const auto& literal : parts) {
                added.push_back({Kind::Literal, literal});
            }
            leading = false;
        }
        if (part == "..") {
            return; // only a leading ".." steps out
        }
        added.push_back({part.find('*') != std::string_view::npos ? Kind::Glob : Kind::Literal,
                         std::string(part)});
    }
    // Without a name, added is still empty, and an empty pattern would match "/".
    if (!leading) {
        patterns_.push_back(std::move(added));
    }
}

// The read scope covers what lies below the granted folders; the inspect scope also covers the
// folders themselves, so that a walk can start at them. A grant shared by several roots is entered
// once.
LogFileScopes logFileScopes(const std::vector<LogRoot>& roots) {
    std::vector<std::string> folders;
    for (const LogRoot& root : roots) {
        if (std::find(folders.begin(), folders.end(), root.grant) == folders.end()) {
            folders.push_back(root.grant);
        }
    }
    LogFileScopes scopes{FileScope::below(folders, false), FileScope::below(folders, true)};
    for (const LogRoot& root : roots) {
        if (root.origin == LogRootOrigin::Added) {
            continue; // a folder the user added grants itself and nothing beside it
        }
        // These patterns go into both scopes, so whatever may be read may also be inspected.
        for (const std::string_view pattern : toolOf(root.tool).readableNearRoots) {
            scopes.read.addNear(root.path, pattern);
            scopes.inspect.addNear(root.path, pattern);
        }
    }
    return scopes;
}

LogFileScopes logFileScopes(std::string_view home) {
    return logFileScopes(discoverLogRoots({std::string(home), {}, {}}));
}

ScopedFileAccess::ScopedFileAccess(FileAccess& inner, LogFileScopes scopes)
    : inner_(inner), scopes_(std::move(scopes)) {}

Result<std::unique_ptr<ScopedFileAccess>> ScopedFileAccess::forLogTrees(FileAccess& inner) {
    auto home = inner.homeDir();
    if (!home) {
        return home.error();
    }
    return std::make_unique<ScopedFileAccess>(inner, logFileScopes(*home));
}

std::unique_ptr<ScopedFileAccess> ScopedFileAccess::forLogRoots(FileAccess& inner,
                                                                const std::vector<LogRoot>& roots) {
    return std::make_unique<ScopedFileAccess>(inner, logFileScopes(roots));
}

Result<std::string> ScopedFileAccess::homeDir() {
    return inner_.homeDir();
}

Result<std::string> ScopedFileAccess::join(const std::vector<std::string_view>& parts) {
    return inner_.join(parts);
}

namespace {
Error refused(std::string_view what, const std::string& path) {
    return Error{std::string(what) + " refused: " + path + " lies outside the log folders"};
}
} // namespace

// Resolving runs before the lock is taken, so slow path lookups do not hold up other threads. Two
// threads may resolve at once: the last to finish sets resolved_, and each still judges by its own
// fresh result.
std::shared_ptr<const LogFileScopes> ScopedFileAccess::resolveScopes() {
    auto resolve = [this](const std::string& path) -> std::optional<std::string> {
        auto real = inner_.realPath(path);
        if (!real) {
            return std::nullopt;
        }
        return std::move(real).value();
    };
    auto fresh = std::make_shared<const LogFileScopes>(scopes_.read.resolved(resolve),
                                                       scopes_.inspect.resolved(resolve));
    std::lock_guard lock(resolvedMutex_);
    resolved_ = fresh;
    return fresh;
}

// Goes from cheap to costly: the scopes as written, the ones resolved last, then a new resolution.
// A refusal therefore always pays for resolving the patterns again.
bool ScopedFileAccess::admitsResolved(Use use, const std::string& realPath) {
    auto pick = [use](const LogFileScopes& scopes) -> const FileScope& {
        return use == Use::Read ? scopes.read : scopes.inspect;
    };
    if (pick(scopes_).allows(realPath)) {
        return true;
    }
    std::shared_ptr<const LogFileScopes> current;
    {
        // The copied pointer keeps these scopes alive if another thread replaces them. The lock
        // must end before resolveScopes() is called, which locks the same mutex.
        std::lock_guard lock(resolvedMutex_);
        current = resolved_;
    }
    if (current && pick(*current).allows(realPath)) {
        return true;
    }
    // The folders may have been created or relinked since the scopes were last resolved.
    return pick(*resolveScopes()).allows(realPath);
}

Result<std::vector<DirEntry>> ScopedFileAccess::listDir(const std::string& path) {
    if (!scopes_.inspect.allows(path)) {
        return refused("listing", path);
    }
    auto real = inner_.realPath(path);
    if (!real) {
        return real.error();
    }
    if (!admitsResolved(Use::Inspect, *real)) {
        return refused("listing", path + " (resolved to " + *real + ")");
    }
    // Passes on the real path that was just judged, so the listing does not start again from the
    // given path and its links.
    return inner_.listDir(*real);
}

Result<FileStatus> ScopedFileAccess::status(const std::string& path) {
    if (!scopes_.inspect.allows(path)) {
        return refused("status", path);
    }
    auto status = inner_.status(path);
    // A link is judged by its target as well, but the status returned stays the one fetched above.
    if (status && status->isSymlink) {
        auto real = inner_.realPath(path);
        if (!real) {
            return real.error();
        }
        if (!admitsResolved(Use::Inspect, *real)) {
            return refused("status", path + " (links to " + *real + ")");
        }
    }
    return status;
}

// Gives the real path once both it and the given path have passed the read scope. The caller must
// read the returned path, not its own.
Result<std::string> ScopedFileAccess::readablePath(const std::string& path) {
    if (!scopes_.read.allows(path)) {
        return refused("reading", path);
    }
    auto real = inner_.realPath(path);
    if (!real) {
        return real.error();
    }
    if (!admitsResolved(Use::Read, *real)) {
        return refused("reading", path + " (resolved to " + *real + ")");
    }
    return real;
}

Result<std::string> ScopedFileAccess::readText(const std::string& path) {
    std::string text;
    if (auto read = readTextInto(path, text); !read) {
        return read.error();
    }
    return text;
}

Result<void> ScopedFileAccess::readTextInto(const std::string& path, std::string& buffer) {
    return readInto(path, buffer, false);
}

Result<void> ScopedFileAccess::readStoredInto(const std::string& path, std::string& buffer) {
    return readInto(path, buffer, true);
}

// Tries the short way for files below a root that findFiles() has walked, then the full check. The
// stored flag only picks which read call of the wrapped access is used; the checks are the same.
Result<void> ScopedFileAccess::readInto(const std::string& path, std::string& buffer, bool stored) {
    if (!scopes_.read.allows(path)) {
        return refused("reading", path);
    }
    std::optional<std::pair<std::string, std::string>> below; // resolved root, rest
    {
        // The match is copied out so that the lock ends before the file is read. The slash test
        // keeps "/h/logs2/a" from matching the root "/h/logs", while "/h/logs/a/b" leaves the rest
        // "a/b".
        std::lock_guard lock(resolvedMutex_);
        for (const auto& [root, real] : walkedRoots_) {
            if (path.size() > root.size() + 1 && path.starts_with(root) &&
                path[root.size()] == '/') {
                below.emplace(real, path.substr(root.size() + 1));
                break;
            }
        }
    }
    if (below) {
        // Fails on a link anywhere below the root: such a file is judged by its target below.
        if (auto read = stored ? inner_.readStoredBelow(below->first, below->second, buffer)
                               : inner_.readTextBelow(below->first, below->second, buffer)) {
            return read;
        }
    }
    // Reached after any failure of the short way, not only a link, so the error a caller sees
    // comes from here on.
    auto real = readablePath(path);
    if (!real) {
        return real.error();
    }
    return stored ? inner_.readStoredInto(*real, buffer) : inner_.readTextInto(*real, buffer);
}

Result<std::string> ScopedFileAccess::realPath(const std::string& path) {
    if (!scopes_.inspect.allows(path)) {
        return refused("resolving", path);
    }
    auto real = inner_.realPath(path);
    if (real && !admitsResolved(Use::Inspect, *real)) {
        return refused("resolving", path + " (resolved to " + *real + ")");
    }
    return real;
}

// A root that is out of scope or cannot be resolved counts as holding no files: success, with out
// unchanged, where listDir() would report an error.
Result<void> ScopedFileAccess::findFiles(const std::string& root, std::string_view suffix,
                                         const Admit& admit, std::vector<FoundFile>& out) {
    if (!scopes_.inspect.allows(root)) {
        return {};
    }
    auto real = inner_.realPath(root);
    if (!real || !admitsResolved(Use::Inspect, *real)) {
        return {};
    }
    {
        std::lock_guard lock(resolvedMutex_);
        // Walking a root again replaces its entry, so reads use its latest real path and repeated
        // walks do not lengthen the list.
        std::erase_if(walkedRoots_, [&](const auto& walked) { return walked.first == root; });
        walkedRoots_.emplace_back(root, *real);
    }
    // Judged as the path below `root` that it stands for: the wrapped access is never asked
    // about a folder or file the scope leaves out.
    // Mostly the root is its own real path: then each path stands for itself, not copied.
    const bool same = *real == root;
    // Puts the given root back in front: with root "/h/l" and real path "/data/l", "/data/l/a/b"
    // becomes "/h/l/a/b".
    const auto asGiven = [&](const std::string& path) {
        return std::string(root).append(path, real->size());
    };
    const Admit inScope = [&](const std::string& path) {
        if (path.size() < real->size() || !path.starts_with(*real)) {
            return false;
        }
        if (same) {
            return scopes_.inspect.allows(path) && (!admit || admit(path));
        }
        const std::string given = asGiven(path);
        return scopes_.inspect.allows(given) && (!admit || admit(given));
    };
    // Collected apart from out, so a failed walk adds nothing to the caller's list.
    std::vector<FoundFile> found;
    if (auto walked = inner_.findFiles(*real, suffix, inScope, found); !walked) {
        return walked;
    }
    out.reserve(out.size() + found.size());
    for (FoundFile& file : found) { // each admitted by the walk
        if (!same) {
            file.path = asGiven(file.path);
        }
        // A link whose target cannot be resolved or is out of scope stays in the list, but without
        // its status.
        if (file.status && file.status->isSymlink) {
            auto target = inner_.realPath(file.path);
            if (!target || !admitsResolved(Use::Inspect, *target)) {
                file.status.reset();
            }
        }
        out.push_back(std::move(file));
    }
    return {};
}

} // namespace zelk::core
