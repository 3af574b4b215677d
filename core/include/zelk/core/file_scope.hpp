#pragma once
// Path scopes of the access policy, and a file access confined to them.

#include "zelk/core/file_access.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/result.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

// A set of path patterns. "$HOME" at the start of a pattern stands for the home directory
// (taken literally, whatever characters it holds); "**" matches any number of whole
// components, and at least one when it ends the pattern (so "$HOME/.claude/**" admits what
// lies below the folder, not the folder itself); "*" matches any run of characters within
// one component. A wildcard never matches a component that begins with a dot. Matching is
// case-sensitive and purely lexical: only absolute paths without empty, "." or ".."
// components can match.
class FileScope {
public:
    FileScope() = default;
    FileScope(const std::vector<std::string>& patterns, std::string_view home);

    // Literal absolute folders (no wildcard, no "$HOME" in them): what lies below each, and
    // with `themselves` the folders too.
    static FileScope below(const std::vector<std::string>& folders, bool themselves);

    // Literal absolute paths, each admitting itself alone.
    static FileScope exactly(const std::vector<std::string>& paths);
    // Admits what either scope admits.
    FileScope& add(const FileScope& other);
    // Adds patterns relative to literal absolute folders: each pattern's components ('*'
    // within one, as above) follow the folder's, a leading ".." stepping out of it.
    void addNear(const std::string& folder, std::string_view pattern);

    bool allows(std::string_view path) const;

    // The same scope with the literal leading part of every pattern (the components before
    // the first wildcard) replaced by what `resolve` makes of it; patterns whose part cannot
    // be resolved are kept as they are. Used to judge paths with their links resolved.
    FileScope
    resolved(const std::function<std::optional<std::string>(const std::string&)>& resolve) const;

private:
    enum class Kind { Literal, Glob, AnyComponents };
    struct Component {
        Kind kind;
        std::string text;
    };
    using Pattern = std::vector<Component>;

    static bool matchFrom(const Pattern& pattern, std::size_t p,
                          std::span<const std::string_view> parts, std::size_t c);

    std::vector<Pattern> patterns_;
};

// The file scopes of the log trees: reading admits every path below the folder each root
// grants (a default root's tool folder, such as "$HOME/.claude"; any other root itself), and
// the files near a tool's own roots that its table entry names; listing and status admit
// those folders themselves as well.
struct LogFileScopes {
    FileScope read;
    FileScope inspect;
};
LogFileScopes logFileScopes(const std::vector<LogRoot>& roots);
// Those of the default roots of `home`.
LogFileScopes logFileScopes(std::string_view home);

// Refuses every path its scope does not admit before the wrapped access is asked anything.
// A path that passes is also judged with its symbolic links resolved (the whole path when
// listing or reading, a final link when taking a status), so a link cannot lead out of the
// scope. Home directory and join pass through unchanged.
class ScopedFileAccess final : public FileAccess {
public:
    ScopedFileAccess(FileAccess& inner, LogFileScopes scopes);

    // Confined to the default log trees of the wrapped access's home directory.
    static Result<std::unique_ptr<ScopedFileAccess>> forLogTrees(FileAccess& inner);
    // Confined to what `roots` grant.
    static std::unique_ptr<ScopedFileAccess> forLogRoots(FileAccess& inner,
                                                         const std::vector<LogRoot>& roots);

    Result<std::string> homeDir() override;
    Result<std::string> join(const std::vector<std::string_view>& parts) override;
    Result<std::vector<DirEntry>> listDir(const std::string& path) override;
    Result<FileStatus> status(const std::string& path) override;
    Result<std::string> readText(const std::string& path) override;
    Result<void> readTextInto(const std::string& path, std::string& buffer) override;
    // Judged as readTextInto judges.
    Result<void> readStoredInto(const std::string& path, std::string& buffer) override;
    Result<std::string> realPath(const std::string& path) override;
    // The root is judged once, with its links resolved, and walked there: nothing below it
    // is reached through a link, so no found path needs resolving again, except links named
    // like a log, judged by their target. Paths come back below `root` as given.
    Result<void> findFiles(const std::string& root, std::string_view suffix, const Admit& admit,
                           std::vector<FoundFile>& out) override;

private:
    enum class Use { Read, Inspect };
    Result<void> readInto(const std::string& path, std::string& buffer, bool stored);
    bool admitsResolved(Use use, const std::string& realPath);
    // The path to read instead of `path`, with every link resolved, or why it is refused.
    Result<std::string> readablePath(const std::string& path);
    std::shared_ptr<const LogFileScopes> resolveScopes();

    FileAccess& inner_;
    LogFileScopes scopes_;
    std::mutex resolvedMutex_;
    std::shared_ptr<const LogFileScopes> resolved_;
    // Walked roots as given, with where they resolved to: a file found below one is read
    // through handles from there, following no link, instead of resolving its whole path.
    std::vector<std::pair<std::string, std::string>> walkedRoots_; // under resolvedMutex_
};

} // namespace zelk::core
