#pragma once
// Path scopes of the access policy, and a file access confined to them.

#include "zelk/core/file_access.hpp"
#include "zelk/core/result.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
                          const std::vector<std::string_view>& parts, std::size_t c);

    std::vector<Pattern> patterns_;
};

// The file scopes of the log trees: reading admits every path below the folder each tool
// keeps in the home folder ("$HOME/.claude", "$HOME/.codex"); listing and status admit those
// folders themselves as well.
struct LogFileScopes {
    FileScope read;
    FileScope inspect;
};
LogFileScopes logFileScopes(std::string_view home);

// Refuses every path its scope does not admit before the wrapped access is asked anything.
// A path that passes is also judged with its symbolic links resolved (the whole path when
// listing or reading, a final link when taking a status), so a link cannot lead out of the
// scope. Home directory and join pass through unchanged.
class ScopedFileAccess final : public FileAccess {
public:
    ScopedFileAccess(FileAccess& inner, LogFileScopes scopes);

    // Confined to the log trees of the wrapped access's home directory.
    static Result<std::unique_ptr<ScopedFileAccess>> forLogTrees(FileAccess& inner);

    Result<std::string> homeDir() override;
    Result<std::string> join(const std::vector<std::string_view>& parts) override;
    Result<std::vector<DirEntry>> listDir(const std::string& path) override;
    Result<FileStatus> status(const std::string& path) override;
    Result<std::string> readText(const std::string& path) override;
    Result<void> readTextInto(const std::string& path, std::string& buffer) override;
    Result<std::string> realPath(const std::string& path) override;

private:
    enum class Use { Read, Inspect };
    bool admitsResolved(Use use, const std::string& realPath);
    // The path to read instead of `path`, with every link resolved, or why it is refused.
    Result<std::string> readablePath(const std::string& path);
    std::shared_ptr<const LogFileScopes> resolveScopes();

    FileAccess& inner_;
    LogFileScopes scopes_;
    std::mutex resolvedMutex_;
    std::shared_ptr<const LogFileScopes> resolved_;
};

} // namespace zelk::core
