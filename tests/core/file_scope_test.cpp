/*
 * Checks which paths the log file scopes admit and that the file access wrapper enforces them. The
 * first tests work on path text alone: patterns are matched without asking any file system. The
 * later ones wrap an in-memory file system in ScopedFileAccess and look at both the results and
 * the recorded calls, which shows whether a refusal came before the inner files were asked. Links
 * get a test of their own, since an admitted name can lead to a target outside the scope.
 */
#include "zelk/core/file_scope.hpp"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace zelk::core {
namespace {

// The two flags are expected separately because a path may be open to inspection but closed to
// reading. In the table below that holds for the top folders of the log trees; no row allows
// reading without inspection.
struct ScopeCase {
    const char* path;
    bool read;
    bool inspect;
};

TEST(LogFileScopes, AdmitExactlyTheLogTrees) {
    // Needs only the home directory as text, so none of the paths in the table has to exist.
    const auto scopes = logFileScopes("/home/u");
    // A row can say that a folder such as .claude/projects may be read, because the scope judges
    // the path and not what lies there. Components must match in full, so .codexx and .claude-old
    // stay outside although they begin like admitted names.
    const ScopeCase cases[] = {
        {"/home/u/.claude", false, true},
        {"/home/u/.codex", false, true},
        {"/home/u/.claude/projects", true, true},
        {"/home/u/.claude/settings.json", true, true},
        {"/home/u/.claude/projects/-Users-a-proj/s.jsonl", true, true},
        {"/home/u/.codex/sessions/2025/03/07/rollout.jsonl", true, true},
        {"/home/u/notes.txt", false, false},
        {"/home/u", false, false},
        {"/", false, false},
        {"", false, false},
        {"/home/u/.ssh/id_ed25519", false, false},
        {"/home/u/.codexx/sessions/a.jsonl", false, false},
        {"/home/u/.claude-old/a.jsonl", false, false},
        // Case matters.
        {"/home/u/.Claude/projects/a.jsonl", false, false},
        {"/home/U/.claude/projects/a.jsonl", false, false},
        // No wildcard matches a dot component, even inside the tree.
        {"/home/u/.claude/.credentials.json", false, false},
        {"/home/u/.claude/projects/.hidden/a.jsonl", false, false},
        {"/home/u/.claude/projects/p/.a.jsonl", false, false},
        // Only plain absolute paths can match: no escape through "..".
        {"/home/u/.claude/../.ssh/id_ed25519", false, false},
        {"/home/u/.claude/projects/..", false, false},
        {"/home/u/.claude/./projects", false, false},
        {"/home/u/.claude//projects", false, false},
        {"/home/u/.claude/projects/", false, false},
        {"home/u/.claude/projects", false, false},
        // Tools whose folder holds credentials or settings beside their logs: the logs' folder
        // only, and the one file named beside it.
        {"/home/u/.local/share/opencode/storage/message/ses/msg.json", true, true},
        {"/home/u/.local/share/opencode/storage", false, true},
        {"/home/u/.local/share/opencode/auth.json", false, false},
        {"/home/u/.local/share/opencode/opencode.db", false, false},
        {"/home/u/.cline/data/tasks/1/ui_messages.json", true, true},
        {"/home/u/.cline/data/state/taskHistory.json", true, true},
        {"/home/u/.cline/data/state/other.json", false, false},
        {"/home/u/.cline/data/secrets.json", false, false},
        {"/home/u/.config/Code/User/globalStorage/saoudrizwan.claude-dev/state/taskHistory.json",
         true, true},
        {"/home/u/.config/Code/User/globalStorage/saoudrizwan.claude-dev/settings/"
         "cline_mcp_settings.json",
         false, false},
        {"/home/u/.config/Code/User/settings.json", false, false},
        // Gemini CLI and Qwen Code: their chat folders and the files naming each project,
        // never the credentials and settings beside them.
        {"/home/u/.gemini/tmp", false, true},
        {"/home/u/.gemini/tmp/app/chats/session-2026-12-14T09-00-1a2b3c4d.jsonl", true, true},
        {"/home/u/.gemini/tmp/app/.project_root", true, true},
        {"/home/u/.gemini/history/app/.project_root", true, true},
        {"/home/u/.qwen/projects/-home-u-app/chats/qs.jsonl", true, true},
        {"/home/u/.qwen/tmp/77/.project_root", true, true},
        {"/home/u/.gemini", false, false},
        {"/home/u/.gemini/oauth_creds.json", false, false},
        {"/home/u/.gemini/settings.json", false, false},
        {"/home/u/.gemini/history/app/shell_history", false, false},
        {"/home/u/.gemini/history/app/.project_root/x", false, false},
        {"/home/u/.gemini/tmp/app/.env", false, false},
        {"/home/u/.gemini/tmp/.hidden/.project_root", false, false},
        {"/home/u/.qwen/oauth_creds.json", false, false},
        {"/home/u/.qwen/history/x/.project_root", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scopes.read.allows(c.path), c.read) << "read " << c.path;
        EXPECT_EQ(scopes.inspect.allows(c.path), c.inspect) << "inspect " << c.path;
    }
}

TEST(FileScope, WildcardsHomeAndLeadingDots) {
    struct Case {
        std::vector<std::string> patterns;
        const char* home;
        const char* path;
        bool allowed;
    };
    const Case cases[] = {
        {{"/data/*.jsonl"}, "/h", "/data/a.jsonl", true},
        {{"/data/*.jsonl"}, "/h", "/data/.jsonl", false},
        {{"/data/*.jsonl"}, "/h", "/data/.a.jsonl", false},
        {{"/data/*.jsonl"}, "/h", "/data/a/b.jsonl", false},
        {{"/data/*.jsonl"}, "/h", "/data/a.json", false},
        {{"/data/a*b*c"}, "/h", "/data/aXbYc", true},
        {{"/data/a*b*c"}, "/h", "/data/abc", true},
        {{"/data/a*b*c"}, "/h", "/data/acb", false},
        {{"/data/.c*"}, "/h", "/data/.claude", true}, // a written dot is no wildcard
        {{"/data/**/x"}, "/h", "/data/x", true},
        {{"/data/**/x"}, "/h", "/data/a/b/x", true},
        {{"/data/**/x"}, "/h", "/data/a/.b/x", false},
        {{"/data/**"}, "/h", "/data", false},
        {{"/data/**"}, "/h", "/data/a", true},
        {{"/data/**"}, "/h", "/data/a/b/c", true},
        // The home directory is taken literally, even with wildcard characters in it.
        {{"$HOME/x"}, "/h*", "/h*/x", true},
        {{"$HOME/x"}, "/h*", "/hello/x", false},
        {{"$HOME/x"}, "/home/u/", "/home/u/x", true},
        {{"$HOMEx/y"}, "/h", "/h/y", false},
        {{"/a", "/b/*"}, "/h", "/b/c", true},
        {{}, "/h", "/a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileScope(c.patterns, c.home).allows(c.path), c.allowed)
            << c.patterns.front() << " home " << c.home << " path " << c.path;
    }
}

TEST(FileScope, ResolvedReplacesTheLiteralLead) {
    const FileScope scope({"$HOME/.claude/**", "$HOME/.codex/**"}, "/home/u");
    const auto resolved = scope.resolved([](const std::string& path) -> std::optional<std::string> {
        if (path == "/home/u/.claude") {
            return "/data/dotfiles/claude";
        }
        return std::nullopt;
    });
    EXPECT_TRUE(resolved.allows("/data/dotfiles/claude/projects/a.jsonl"));
    EXPECT_FALSE(resolved.allows("/data/dotfiles/claude"));
    // The rule against dot components still holds below the new lead.
    EXPECT_FALSE(resolved.allows("/data/dotfiles/claude/.hidden/a.jsonl"));
    EXPECT_TRUE(resolved.allows("/home/u/.codex/sessions/a.jsonl")); // unresolvable: kept
    // The resolved path replaces the old one instead of joining it, so the original spelling no
    // longer matches.
    EXPECT_FALSE(resolved.allows("/home/u/.claude/projects/a.jsonl"));
}

// An in-memory file system that records every path it is asked about.
class RecordingFiles : public FileAccess {
public:
    std::map<std::string, std::string> files; // path -> content
    std::map<std::string, std::string> links; // path -> resolved path
    // Kept apart from files: adding a file does not make its folder listable, so a test must
    // insert the folder too.
    std::set<std::string> dirs;
    // One entry for each recorded call, in order, made of a verb and the path as it was asked.
    // Tests check that it is empty or search it by verb.
    std::vector<std::string> touched;

    // Neither this nor join is recorded, so using them cannot upset a check that touched is empty.
    Result<std::string> homeDir() override { return std::string("/home/u"); }
    Result<std::string> join(const std::vector<std::string_view>& parts) override {
        std::string joined;
        for (auto part : parts) {
            // The slash goes in only once there is some text before it, so "/etc" and "passwd"
            // give "/etc/passwd" with no extra slash in front.
            joined += (joined.empty() ? "" : "/") + std::string(part);
        }
        return joined;
    }
    // Any known folder reports the same single entry, whatever files holds.
    Result<std::vector<DirEntry>> listDir(const std::string& path) override {
        touched.push_back("list " + path);
        if (!dirs.contains(path)) {
            return Error{"no directory " + path};
        }
        return std::vector<DirEntry>{{"a.jsonl", false, true, false}};
    }
    Result<FileStatus> status(const std::string& path) override {
        touched.push_back("status " + path);
        // Follows the link, so the size is the target's, while the link flag further down is taken
        // from the path as asked. A link whose target is not in files counts as missing.
        const auto target = resolve(path);
        if (!files.contains(target)) {
            return Error{"missing " + path};
        }
        return FileStatus{files[target].size(), 1000, links.contains(path)};
    }
    // Unlike status, this does not follow links. Reading a link by its own name fails here, so a
    // wrapper succeeds only if it passes on the resolved path.
    Result<std::string> readText(const std::string& path) override {
        touched.push_back("read " + path);
        if (!files.contains(path)) {
            return Error{"missing " + path};
        }
        return files[path];
    }
    // Succeeds even for unknown paths, which come back unchanged.
    Result<std::string> realPath(const std::string& path) override {
        touched.push_back("real " + path);
        return resolve(path);
    }

private:
    std::string resolve(const std::string& path) {
        // Follows one step only; a link to another link is not traced further.
        return links.contains(path) ? links[path] : path;
    }
};

TEST(ScopedFileAccess, RefusesBeforeTheFileSystemIsAsked) {
    RecordingFiles inner;
    // The file and its folder exist in the inner system, so listing /home/u or reading .bashrc
    // would succeed there. A failure must therefore come from the scope.
    inner.files["/home/u/.bashrc"] = "secret";
    inner.dirs.insert("/home/u");
    auto scoped = ScopedFileAccess::forLogTrees(inner);
    ASSERT_TRUE(scoped.ok());
    for (const std::string path : {"/home/u/.bashrc", "/home/u", "/home/u/.claude/.x/a.jsonl",
                                   "/home/u/.claude/../.bashrc"}) {
        EXPECT_FALSE((*scoped)->listDir(path).ok()) << path;
        EXPECT_FALSE((*scoped)->status(path).ok()) << path;
        EXPECT_FALSE((*scoped)->readText(path).ok()) << path;
        std::string buffer;
        EXPECT_FALSE((*scoped)->readStoredInto(path, buffer).ok()) << path;
        EXPECT_FALSE((*scoped)->realPath(path).ok()) << path;
    }
    EXPECT_TRUE(inner.touched.empty());
    // Reading the folder itself is refused too; listing it is not.
    EXPECT_FALSE((*scoped)->readText("/home/u/.claude").ok());
    // Has to come before the listing below, which the scope lets through and which may add an
    // entry.
    EXPECT_TRUE(inner.touched.empty());
    // The folder was never added to dirs, so this listing fails as well. The message tells the two
    // failures apart: it must not be a refusal.
    EXPECT_EQ((*scoped)->listDir("/home/u/.claude").error().message.find("refused"),
              std::string::npos);
}

TEST(ScopedFileAccess, PassesAdmittedPathsThrough) {
    RecordingFiles inner;
    inner.files["/home/u/.claude/projects/p/a.jsonl"] = "line\n";
    inner.dirs.insert("/home/u/.claude/projects/p");
    auto scoped = ScopedFileAccess::forLogTrees(inner);
    ASSERT_TRUE(scoped.ok());
    auto text = (*scoped)->readText("/home/u/.claude/projects/p/a.jsonl");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "line\n");
    auto status = (*scoped)->status("/home/u/.claude/projects/p/a.jsonl");
    ASSERT_TRUE(status.ok());
    // Four letters and the newline.
    EXPECT_EQ(status->size, 5u);
    auto listing = (*scoped)->listDir("/home/u/.claude/projects/p");
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing->size(), 1u);
    auto joined = (*scoped)->join({"/etc", "passwd"}); // paths services are not scoped
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(*joined, "/etc/passwd");
}

// Three links with admitted names: one leads out of the tree, one to a file inside it, and one to
// a file inside it but below a dot folder. Only the second may be followed, because the target has
// to pass the same rules as the name.
TEST(ScopedFileAccess, LinksMustLeadIntoTheScope) {
    RecordingFiles inner;
    inner.files["/home/u/.bashrc"] = "secret";
    inner.files["/home/u/.claude/projects/p/real.jsonl"] = "log";
    inner.links["/home/u/.claude/projects/p/out.jsonl"] = "/home/u/.bashrc";
    inner.links["/home/u/.claude/projects/p/in.jsonl"] = "/home/u/.claude/projects/p/real.jsonl";
    inner.links["/home/u/.claude/projects/p/dot.jsonl"] = "/home/u/.claude/projects/.h/x.jsonl";
    inner.files["/home/u/.claude/projects/.h/x.jsonl"] = "hidden";
    auto scoped = ScopedFileAccess::forLogTrees(inner);
    ASSERT_TRUE(scoped.ok());

    // The link itself is not a key in files, so getting "log" shows that the resolved path was
    // read.
    auto inside = (*scoped)->readText("/home/u/.claude/projects/p/in.jsonl");
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(*inside, "log");
    EXPECT_TRUE((*scoped)->status("/home/u/.claude/projects/p/in.jsonl").ok());

    // Drops the permitted read made above, which the loop over the recorded calls would otherwise
    // report as a failure.
    inner.touched.clear();
    EXPECT_FALSE((*scoped)->readText("/home/u/.claude/projects/p/out.jsonl").ok());
    EXPECT_FALSE((*scoped)->status("/home/u/.claude/projects/p/out.jsonl").ok());
    EXPECT_FALSE((*scoped)->readText("/home/u/.claude/projects/p/dot.jsonl").ok());
    std::string buffer;
    EXPECT_FALSE((*scoped)->readStoredInto("/home/u/.claude/projects/p/out.jsonl", buffer).ok());
    EXPECT_FALSE((*scoped)->readStoredInto("/home/u/.claude/projects/p/dot.jsonl", buffer).ok());
    // Looking up a link's target or status is acceptable here, as the wrapper has to learn where
    // it leads. Only entries that begin with "read " count as a breach.
    for (const auto& call : inner.touched) {
        EXPECT_FALSE(call.starts_with("read ")) << call; // the outside file is never read
    }
    // RecordingFiles does not override readStoredInto, so the base class version runs beneath the
    // wrapper. The buffer has been through two refused calls, and the exact match shows that
    // nothing from them remains in it.
    ASSERT_TRUE((*scoped)->readStoredInto("/home/u/.claude/projects/p/in.jsonl", buffer).ok());
    EXPECT_EQ(buffer, "log");
}

} // namespace
} // namespace zelk::core
