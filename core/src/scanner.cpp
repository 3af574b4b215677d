#include "zelk/core/scanner.hpp"

#include "request_key_table.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/core/log_parse.hpp"
#include "zelk/core/tools.hpp"
#include "zelk/core/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zelk::core {

namespace {

// First UTF-16 code unit of a code point; equal first units mean both are supplementary
// with the same high surrogate, where code point order is UTF-16 order.
char32_t firstUnit(char32_t codePoint) {
    return codePoint < 0x10000 ? codePoint : 0xD800 + ((codePoint - 0x10000) >> 10);
}

// Whether a log's file name, without ".jsonl", is `id` or ends with it after a separator.
bool nameEndsWithId(std::string_view path, std::string_view id) {
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (id.empty() || !name.ends_with(".jsonl")) {
        return false;
    }
    name.remove_suffix(6);
    if (!name.ends_with(id)) {
        return false;
    }
    const std::size_t before = name.size() - id.size();
    return before == 0 || !std::isalnum(static_cast<unsigned char>(name[before - 1]));
}

// A tool's place in table order, which is the order the scan takes the tools in.
std::size_t toolRank(ToolId id) {
    const auto tools = allTools();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (tools[i].id == id) {
            return i;
        }
    }
    return tools.size();
}

// Whether each tool's entries are in strict path order, the tools in table order, and no two
// tools' ranges of paths overlap: then no path is in the state twice.
bool eachPathOnceInOrder(const ScanState& state) {
    std::vector<std::pair<std::size_t, std::size_t>> runs; // first and last entry of each tool
    std::size_t lastRank = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
        const std::size_t rank = toolRank(state[i].second.tool);
        if (i == 0 || rank != lastRank) {
            if (i > 0 && rank < lastRank) {
                return false;
            }
            runs.emplace_back(i, i);
        } else if (compareUtf16(state[i - 1].first, state[i].first) >= 0) {
            return false;
        }
        runs.back().second = i;
        lastRank = rank;
    }
    for (std::size_t a = 0; a < runs.size(); ++a) {
        for (std::size_t b = a + 1; b < runs.size(); ++b) {
            if (compareUtf16(state[runs[a].second].first, state[runs[b].first].first) >= 0 &&
                compareUtf16(state[runs[b].second].first, state[runs[a].first].first) >= 0) {
                return false;
            }
        }
    }
    return true;
}

struct FileTask {
    const Tool* tool;
    std::string path;
    bool statusOk = false;
    std::uint64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::uint64_t device = 0, inode = 0;
    std::ptrdiff_t previous = -1; // index of this path's record in the previous state
    bool renamed = false;         // its previous record is that of another path
    bool revived = false;         // its previous record was retained: the file came back
    bool unchanged = false;
    std::size_t parsed = 0; // its entry in the parsed files, when read
};

struct ParsedFile {
    bool readOk = false;
    LogParseResult parse;
    // Keyed requests: the keys this file holds, first occurrences in file order, from a parse
    // against an empty key set; `parse.eventKeys` tells which event holds which.
    std::vector<RequestKey> added;
    // Per entry of `added`: the key was already counted when this file's turn came.
    std::vector<bool> skipped;
    bool skipsAny = false;
    std::vector<RequestKey> owned; // the other keys, which this file now counts
    DayModelUsage days;
};

// Hands the storage back: assigning `{}` would only clear and keep the capacity.
template <typename Container> void release(Container& container) {
    Container().swap(container);
}

// Read buffers handed from file to file, so a first scan does not allocate (and fault in)
// fresh memory for every log; freed with the scan.
class BufferPool {
public:
    std::string take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            return {};
        }
        std::string buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    void give(std::string buffer) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> free_;
};

struct KeyState {
    bool inSet = false;
    bool fresh = false; // first seen in the batch being merged
    // Of a fresh key: a previous record holds it; a changed file's turn took it out.
    bool held = false;
    bool taken = false;
};

void runJobs(const ParallelFor& parallel, std::size_t count,
             const std::function<void(std::size_t)>& job) {
    if (count == 0) {
        return;
    }
    if (parallel && count > 1) {
        parallel(count, job);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        job(i);
    }
}

Result<void> collectLogFiles(FileAccess& files, const std::string& directory,
                             std::vector<std::string>& out) {
    auto entries = files.listDir(directory);
    if (!entries) {
        return {};
    }
    for (const auto& entry : *entries) {
        auto joined = files.join({directory, entry.name});
        if (!joined) {
            return joined.error();
        }
        if (entry.isDirectory) {
            if (auto nested = collectLogFiles(files, *joined, out); !nested) {
                return nested;
            }
        } else if (entry.name.ends_with(".jsonl")) {
            out.push_back(std::move(joined).value());
        }
    }
    return {};
}

std::string_view fileName(std::string_view path) {
    return path.substr(path.rfind('/') + 1);
}

// The tool's logs below one root: one walk per file-name ending its patterns need (one for
// most tools), each file once.
Result<void> findToolLogs(FileAccess& files, const std::string& root, const Tool& tool,
                          std::vector<FoundFile>& out) {
    const auto suffixes = logFileSuffixes(tool.logFiles);
    // One ending within another ("*.jsonl" and "*l") meets some files twice.
    bool nested = false;
    for (const std::string_view a : suffixes) {
        for (const std::string_view b : suffixes) {
            nested = nested || (a != b && a.ends_with(b));
        }
    }
    std::unordered_set<std::string> met;
    for (const std::string_view suffix : suffixes) {
        std::vector<FoundFile> found;
        if (auto listed = files.findFiles(root, suffix, {}, found); !listed) {
            return listed;
        }
        for (FoundFile& file : found) {
            if (isLogFile(tool.logFiles, root, file.path) &&
                (!nested || met.insert(file.path).second)) {
                out.push_back(std::move(file));
            }
        }
    }
    return {};
}

LogRootState probeRoot(FileAccess& files, const std::string& root) {
    if (files.listDir(root)) {
        return LogRootState::Found;
    }
    return files.status(root) ? LogRootState::Unreadable : LogRootState::Missing;
}

class Scan {
public:
    Scan(FileAccess& files, const std::vector<LogRoot>& roots, const ScanState& previous,
         const ParallelFor& parallel, std::uint64_t batchBytes, KeepGoneFiles gone)
        : files_(files), roots_(roots), previous_(previous), parallel_(parallel),
          batchBytes_(batchBytes), gone_(gone) {}

    // Everything that can fail the scan happens here, before any record is produced.
    Result<void> list() {
        for (const Tool& tool : allTools()) {
            std::vector<FoundFile> found;
            for (const LogRoot& root : roots_) {
                if (root.tool != tool.id) {
                    continue;
                }
                const std::size_t before = found.size();
                if (auto listed = findToolLogs(files_, root.path, tool, found); !listed) {
                    return Error{"cannot join a path below " + root.path + ": " +
                                 listed.error().message};
                }
                const std::size_t count = found.size() - before;
                reports_.push_back(
                    {root, count > 0 ? LogRootState::Found : probeRoot(files_, root.path), count});
            }
            // A walk that lists each folder in path order mostly finds them in order already.
            // Of one path found twice, the first found stays first.
            const auto before = [](const FoundFile& a, const FoundFile& b) {
                return compareUtf16(a.path, b.path) < 0;
            };
            if (!std::is_sorted(found.begin(), found.end(), before)) {
                std::stable_sort(found.begin(), found.end(), before);
            }
            found.erase(std::unique(found.begin(), found.end(),
                                    [](const FoundFile& a, const FoundFile& b) {
                                        return a.path == b.path;
                                    }),
                        found.end());
            for (auto& file : found) {
                FileTask task{&tool, std::move(file.path)};
                if (file.status) {
                    task.statusOk = true;
                    task.size = file.status->size;
                    task.mtimeMs = file.status->mtimeMs.value_or(0);
                    task.device = file.status->device;
                    task.inode = file.status->inode;
                }
                tasks_.push_back(std::move(task));
            }
        }
        return {};
    }

    void run() {
        takeStatus();
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            if (tasks_[i].statusOk && !tasks_[i].unchanged) {
                tasks_[i].parsed = changed.size();
                changed.push_back(i);
            }
        }
        parsed_.resize(changed.size());
        removed_.assign(previous_.size(), false);
        for (const std::size_t r : repeatedRecords_) {
            removed_[r] = true; // a repeat's request keys go to the path that counts the file
        }
        // Each batch is merged and finished while the next one is read: the merge follows
        // the batches' order all the same, and no thread waits for it.
        std::vector<std::size_t> parsed;
        std::size_t begin = 0;
        while (begin < changed.size() || !parsed.empty()) {
            std::size_t end = begin;
            std::uint64_t bytes = 0;
            while (end < changed.size() && (end == begin || bytes < batchBytes_)) {
                bytes += tasks_[changed[end]].size;
                ++end;
            }
            std::vector<std::size_t> batch(changed.begin() + static_cast<std::ptrdiff_t>(begin),
                                           changed.begin() + static_cast<std::ptrdiff_t>(end));
            readAndParse(batch, parsed);
            parsed = std::move(batch);
            begin = end;
        }
    }

    // `takePrevious` gives one previous record, `takeAll` the previous state.
    template <typename Take, typename TakeAll>
    ScanResult assemble(Take&& takePrevious, TakeAll&& takeAll) {
        ScanResult result;
        result.roots = std::move(reports_);
        if (keepsThePreviousState()) {
            result.state = takeAll();
            return result;
        }
        result.state.reserve(tasks_.size());
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            FileTask& task = tasks_[i];
            if (!task.statusOk) {
                continue;
            }
            if (task.unchanged) {
                result.state.emplace_back(std::move(task.path),
                                          takePrevious(static_cast<std::size_t>(task.previous)));
                continue;
            }
            ParsedFile& file = parsed_[task.parsed];
            if (!file.readOk) {
                continue;
            }
            ScanRecord record;
            record.tool = task.tool->id;
            record.size = task.size;
            record.mtimeMs = task.mtimeMs;
            record.project = std::move(file.parse.project);
            record.days = std::move(file.days);
            if (task.tool->keyedRequests) {
                record.keys = std::move(file.owned);
                record.keys->shrink_to_fit(); // held for as long as the file is
            }
            result.state.emplace_back(std::move(task.path), std::move(record));
        }
        const GoneRecords gone = keepGone(result.state, takePrevious);
        // Unchanged records are carried over one for one: the state is the previous one
        // exactly when every record was carried and none was read.
        std::size_t carried = gone.carried;
        bool renamed = gone.added;
        for (const FileTask& task : tasks_) {
            carried += task.statusOk && task.unchanged ? 1 : 0;
            renamed = renamed || (task.statusOk && (task.renamed || task.revived));
        }
        result.changed = renamed || carried != result.state.size() || carried != previous_.size();
        return result;
    }

private:
    // Every file unchanged at its own path, in the place of its record, and every record
    // taken: the new state is the previous one, as it stands.
    bool keepsThePreviousState() const {
        std::size_t next = 0;
        for (const FileTask& task : tasks_) {
            if (!task.statusOk) {
                continue;
            }
            if (!task.unchanged || task.renamed || task.revived ||
                task.previous != static_cast<std::ptrdiff_t>(next)) {
                return false;
            }
            ++next;
        }
        return next == previous_.size();
    }

    struct GoneRecords {
        std::size_t carried = 0; // retained before, retained still
        bool added = false;      // a record became retained
    };

    // Position of an entry in processing order.
    static bool processedBefore(const std::pair<std::string, ScanRecord>& a,
                                const std::pair<std::string, ScanRecord>& b) {
        const std::size_t rankA = toolRank(a.second.tool), rankB = toolRank(b.second.tool);
        return rankA != rankB ? rankA < rankB : compareUtf16(a.first, b.first) < 0;
    }

    // The previous records of files that are gone, kept retained in their place of the
    // processing order (so sums add up in the same order as before the file went), when
    // asked to. A record none of this pass's files took is gone unless its path was listed
    // (a file there whose status could not be taken is not gone), or, for a session named
    // by its file name, a file of that name counts the session now.
    template <typename Take> GoneRecords keepGone(ScanState& state, Take& takePrevious) {
        GoneRecords gone;
        if (!gone_.keep) {
            return gone;
        }
        std::vector<bool> taken(previous_.size(), false);
        for (const FileTask& task : tasks_) {
            if (task.previous >= 0) {
                taken[static_cast<std::size_t>(task.previous)] = true;
            }
        }
        if (std::find(taken.begin(), taken.end(), false) == taken.end()) {
            return gone; // every record was taken: none is gone (the usual pass)
        }
        std::unordered_set<std::string_view> listed;
        std::set<std::pair<ToolId, std::string_view>> sessions;
        for (const FileTask& task : tasks_) {
            listed.insert(task.path);
            if (task.tool->sessionByFileName) {
                sessions.emplace(task.tool->id, fileName(task.path));
            }
        }
        ScanState kept;
        for (std::size_t r = 0; r < previous_.size(); ++r) {
            const auto& [path, record] = previous_[r];
            // A kept record whose path is listed again but could not be looked at stays kept.
            // A folder no longer read (taken out of the settings) takes its records with it:
            // the user chose to leave those logs out.
            if (taken[r] || (listed.contains(path) && !record.retained()) ||
                !rootOf(record.tool, path) ||
                (toolOf(record.tool).sessionByFileName &&
                 sessions.contains({record.tool, fileName(path)}))) {
                continue;
            }
            ScanRecord moved = takePrevious(r);
            if (moved.retained()) {
                ++gone.carried;
            } else {
                moved.retainedSinceMs = gone_.nowMs;
                gone.added = true;
            }
            kept.emplace_back(path, std::move(moved));
        }
        if (kept.empty()) {
            return gone;
        }
        std::sort(kept.begin(), kept.end(), processedBefore);
        ScanState merged;
        merged.reserve(state.size() + kept.size());
        std::merge(std::make_move_iterator(state.begin()), std::make_move_iterator(state.end()),
                   std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
                   std::back_inserter(merged), processedBefore);
        state = std::move(merged);
        return gone;
    }

    // The walk took every status: match each file with its previous record.
    void takeStatus() {
        // The first record of each path, made when first needed.
        std::optional<std::unordered_map<std::string_view, std::size_t>> index;
        const auto previousIndex = [&]() -> const auto& {
            if (!index) {
                index.emplace();
                index->reserve(previous_.size());
                for (std::size_t i = 0; i < previous_.size(); ++i) {
                    index->emplace(previous_[i].first, i);
                }
            }
            return *index;
        };
        // Files and records are both in processing order, so a file's record is mostly where a
        // merge of the two meets it. That is the record a lookup by path gives when no path
        // is in the previous state twice; a file the merge does not meet is looked up.
        const bool merge = eachPathOnceInOrder(previous_);
        std::size_t cursor = 0;
        const auto merged = [&](const FileTask& task) -> std::optional<std::size_t> {
            const std::size_t rank = toolRank(task.tool->id);
            for (; cursor < previous_.size(); ++cursor) {
                const auto& [path, record] = previous_[cursor];
                const std::size_t recordRank = toolRank(record.tool);
                if (recordRank > rank) {
                    return std::nullopt;
                }
                const int order = recordRank < rank   ? -1
                                  : path == task.path ? 0 // the usual case, and quicker to tell
                                                      : compareUtf16(path, task.path);
                if (order == 0) {
                    return cursor++;
                }
                if (order > 0) {
                    return std::nullopt;
                }
            }
            return std::nullopt;
        };
        // A session that moved between roots is found by its file name; a live record of the
        // name is its session before a retained one. Made when first needed: rarely.
        std::optional<std::unordered_map<std::string_view, std::size_t>> byName;
        const auto previousByName = [&]() -> const auto& {
            if (!byName) {
                byName.emplace();
                for (std::size_t i = 0; i < previous_.size(); ++i) {
                    if (!toolOf(previous_[i].second.tool).sessionByFileName) {
                        continue;
                    }
                    auto [it, fresh] = byName->emplace(fileName(previous_[i].first), i);
                    if (!fresh && previous_[it->second].second.retained() &&
                        !previous_[i].second.retained()) {
                        it->second = i;
                    }
                }
            }
            return *byName;
        };
        for (FileTask& task : tasks_) {
            if (!task.statusOk) {
                continue;
            }
            std::optional<std::size_t> before = merge ? merged(task) : std::nullopt;
            if (!before) {
                const auto& paths = previousIndex();
                if (auto found = paths.find(task.path); found != paths.end()) {
                    before = found->second;
                } else if (task.tool->sessionByFileName) {
                    const auto& names = previousByName();
                    if (auto named = names.find(fileName(task.path));
                        named != names.end() &&
                        previous_[named->second].second.tool == task.tool->id) {
                        before = named->second;
                        task.renamed = true;
                    }
                }
            }
            if (before) {
                task.previous = static_cast<std::ptrdiff_t>(*before);
                const ScanRecord& record = previous_[*before].second;
                // A file that comes back is read again in place of what was kept of it.
                task.revived = record.retained();
                task.unchanged =
                    !task.revived && record.size == task.size && record.mtimeMs == task.mtimeMs;
            }
        }
        dropRepeats();
    }

    // A path that reaches a file already reached below another root is passed over like
    // an unreadable one, except that its previous record gives its request keys up: the path
    // that counts the file takes them.
    void drop(std::size_t i) {
        FileTask& task = tasks_[i];
        task.statusOk = false;
        if (task.previous >= 0) {
            repeatedRecords_.push_back(static_cast<std::size_t>(task.previous));
        }
    }

    // The root a path lies below for a tool: the longest one that holds it.
    const LogRoot* rootOf(ToolId tool, std::string_view path) const {
        const LogRoot* found = nullptr;
        for (const LogRoot& root : roots_) {
            if (root.tool == tool && path.size() > root.path.size() &&
                path.starts_with(root.path) &&
                (root.path.ends_with('/') || path[root.path.size()] == '/') &&
                (!found || root.path.size() > found->path.size())) {
                found = &root;
            }
        }
        return found;
    }
    const LogRoot* rootOf(const FileTask& task) const { return rootOf(task.tool->id, task.path); }

    void dropRepeats() {
        // Per file whose file was reached before by another: the first that reached it.
        struct Reached {
            std::uint64_t device, inode;
            std::size_t task;
            auto operator<=>(const Reached&) const = default;
        };
        std::vector<Reached> reached;
        reached.reserve(tasks_.size());
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            const FileTask& task = tasks_[i];
            if (task.statusOk && (task.device != 0 || task.inode != 0)) {
                reached.push_back({task.device, task.inode, i});
            }
        }
        std::sort(reached.begin(), reached.end());
        std::vector<std::ptrdiff_t> firstOf(tasks_.size(), -1);
        for (std::size_t r = 1; r < reached.size(); ++r) {
            const Reached& before = reached[r - 1];
            if (before.device == reached[r].device && before.inode == reached[r].inode) {
                const std::ptrdiff_t first = firstOf[before.task];
                firstOf[reached[r].task] =
                    first >= 0 ? first : static_cast<std::ptrdiff_t>(before.task);
            }
        }
        std::map<std::pair<ToolId, std::string_view>, std::size_t> sessions;
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            const FileTask& task = tasks_[i];
            if (!task.statusOk) {
                continue;
            }
            // A link to a log beside it in the same tree stays a log of its own.
            if (firstOf[i] >= 0 &&
                rootOf(tasks_[static_cast<std::size_t>(firstOf[i])]) != rootOf(task)) {
                drop(i);
                continue;
            }
            if (!task.tool->sessionByFileName) {
                continue;
            }
            auto [kept, first] = sessions.try_emplace({task.tool->id, fileName(task.path)}, i);
            if (first) {
                continue;
            }
            // A copy still being written is the live one.
            if (task.mtimeMs > tasks_[kept->second].mtimeMs) {
                drop(kept->second);
                kept->second = i;
            } else {
                drop(i);
            }
        }
    }

    // Lets a parser read another log of its tool, found by the id its name ends with: only while
    // this file is parsed, so the other log's record and cache entry stay its own.
    LogFile logFileOf(const FileTask& asking) {
        return {asking.path,
                [this, &asking](std::string_view id) -> std::optional<std::string> {
                    for (const FileTask& task : tasks_) {
                        if (&task == &asking || task.tool != asking.tool || !task.statusOk ||
                            !nameEndsWithId(task.path, id)) {
                            continue;
                        }
                        if (auto text = files_.readText(task.path)) {
                            return std::move(text).value();
                        }
                    }
                    return std::nullopt;
                },
                [this](std::string_view path) { return readBeside(path); }};
    }

    // A small file a parser asks for beside the logs; what is not readable is none.
    std::optional<std::string> readBeside(std::string_view path) {
        if (auto text = files_.readText(lexicallyNormal(path))) {
            return std::move(text).value();
        }
        return std::nullopt;
    }

    // Reads and parses the files of `batch`, while one job merges and finishes `parsed`,
    // the batch before it. The two touch no file's entries in common.
    void readAndParse(const std::vector<std::size_t>& batch,
                      const std::vector<std::size_t>& parsed) {
        const std::size_t merging = parsed.empty() ? 0 : 1;
        runJobs(parallel_, merging + batch.size(), [&](std::size_t j) {
            if (j < merging) {
                mergeKeys(parsed);
                DateKeyConverter dateKey; // reads the zone once for the batch
                for (const std::size_t i : parsed) {
                    finish(i, dateKey);
                }
                return;
            }
            const FileTask& task = tasks_[batch[j - merging]];
            ParsedFile& file = parsed_[task.parsed];
            std::string text = buffers_.take();
            if (task.tool->parsesStoredBytes ? files_.readStoredInto(task.path, text)
                                             : files_.readTextInto(task.path, text)) {
                file.readOk = true;
                RequestKeySet keys;
                if (task.tool->keyedRequests) {
                    file.parse = task.tool->parse(text, keys, &file.added, logFileOf(task));
                } else {
                    file.parse = task.tool->parse(text, keys, nullptr, logFileOf(task));
                    file.days = bucketByDay(file.parse.events);
                    release(file.parse.events);
                }
            }
            buffers_.give(std::move(text));
        });
    }

    // Replays the shared key set of the one-file-at-a-time order, for the keys that the
    // parsed files hold: which keys each file takes and which it must leave to their owner.
    void mergeKeys(const std::vector<std::size_t>& batch) {
        // Room for every key the batch may add: the pointers in `fresh` stay valid.
        std::size_t adding = 0;
        for (std::size_t i : batch) {
            adding += parsed_[tasks_[i].parsed].added.size();
        }
        known_.reserve(known_.size() + adding);
        std::vector<KeyState*> fresh;
        for (std::size_t i : batch) {
            for (const auto& key : parsed_[tasks_[i].parsed].added) {
                auto [state, inserted] = known_.tryEmplace(key);
                if (inserted) {
                    state->fresh = true;
                    fresh.push_back(state);
                }
            }
        }
        if (!fresh.empty()) {
            // A new key is in the set when a previous record holds it, unless the turn of a
            // changed file that held it already took it out (the set has no counts).
            for (std::size_t r = 0; r < previous_.size(); ++r) {
                const auto& keys = previous_[r].second.keys;
                if (!keys) {
                    continue;
                }
                for (const auto& key : *keys) {
                    KeyState* state = known_.find(key);
                    if (state == nullptr || !state->fresh) {
                        continue;
                    }
                    (removed_[r] ? state->taken : state->held) = true;
                }
            }
            for (KeyState* state : fresh) {
                state->inSet = state->held && !state->taken;
            }
        }
        for (std::size_t i : batch) {
            const FileTask& task = tasks_[i];
            if (task.previous >= 0) {
                const auto r = static_cast<std::size_t>(task.previous);
                if (const auto& keys = previous_[r].second.keys) {
                    for (const auto& key : *keys) {
                        if (KeyState* state = known_.find(key)) {
                            state->inSet = false;
                        }
                    }
                }
                removed_[r] = true;
            }
            ParsedFile& file = parsed_[task.parsed];
            if (!file.readOk || !task.tool->keyedRequests) {
                continue;
            }
            file.skipped.assign(file.added.size(), false);
            for (std::size_t k = 0; k < file.added.size(); ++k) {
                KeyState& state = *known_.find(file.added[k]);
                if (state.inSet) {
                    file.skipped[k] = true;
                    file.skipsAny = true;
                } else {
                    state.inSet = true;
                    file.owned.push_back(file.added[k]);
                }
            }
        }
        for (KeyState* state : fresh) {
            state->fresh = state->held = state->taken = false;
        }
    }

    void finish(std::size_t i, DateKeyConverter& dateKey) {
        const FileTask& task = tasks_[i];
        ParsedFile& file = parsed_[task.parsed];
        if (!file.readOk || !task.tool->keyedRequests) {
            return;
        }
        auto& events = file.parse.events;
        if (file.skipsAny) {
            // Drop the records whose response an earlier file counts (with their repeats
            // here, which went into them); records without a key stay.
            const auto& eventKeys = file.parse.eventKeys;
            std::size_t kept = 0;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const std::uint32_t k = eventKeys.empty() ? e : eventKeys[e];
                if (k == LogParseResult::kNoKey || !file.skipped[k]) {
                    if (kept != e) {
                        events[kept] = std::move(events[e]);
                    }
                    ++kept;
                }
            }
            events.resize(kept);
        }
        file.days = bucketByDay(events, dateKey);
        release(file.parse.events);
        release(file.parse.eventKeys);
        release(file.added);
        release(file.skipped);
    }

    FileAccess& files_;
    const std::vector<LogRoot>& roots_;
    std::vector<LogRootReport> reports_;
    std::vector<std::size_t> repeatedRecords_; // previous records of dropped repeats
    const ScanState& previous_;
    const ParallelFor& parallel_;
    std::uint64_t batchBytes_;
    KeepGoneFiles gone_;
    std::vector<FileTask> tasks_;
    std::vector<ParsedFile> parsed_; // one per file read, in processing order
    BufferPool buffers_;
    std::vector<bool> removed_; // per previous record: its keys were taken out of the set
    RequestKeyTable<KeyState> known_;
};

} // namespace

int compareUtf16(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Eight bytes at a time over the long prefix that sorted paths share.
    while (i + 8 <= common) {
        std::uint64_t wordA, wordB;
        std::memcpy(&wordA, a.data() + i, 8);
        std::memcpy(&wordB, b.data() + i, 8);
        if (wordA != wordB) {
            break;
        }
        i += 8;
    }
    while (i < common && a[i] == b[i]) {
        ++i;
    }
    if (i == common) {
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    const auto byteA = static_cast<unsigned char>(a[i]);
    const auto byteB = static_cast<unsigned char>(b[i]);
    if (byteA < 0x80 && byteB < 0x80) {
        return byteA < byteB ? -1 : 1;
    }
    std::size_t start = i;
    while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0) == 0x80) {
        --start;
    }
    const Utf8Step stepA = decodeUtf8At(a, start), stepB = decodeUtf8At(b, start);
    if (!stepA.valid || !stepB.valid) {
        return byteA < byteB ? -1 : 1; // not UTF-8: bytes decide
    }
    const char32_t pointA = stepA.codePoint, pointB = stepB.codePoint;
    const char32_t unitA = firstUnit(pointA), unitB = firstUnit(pointB);
    if (unitA != unitB) {
        return unitA < unitB ? -1 : 1;
    }
    return pointA < pointB ? -1 : (pointA > pointB ? 1 : 0);
}

std::vector<std::string> listLogFiles(FileAccess& files, const std::string& directory) {
    std::vector<std::string> paths;
    (void)collectLogFiles(files, directory, paths); // keeps what was found before a failure
    return paths;
}

Result<ScanResult> scanLogs(FileAccess& files, const std::vector<LogRoot>& roots,
                            const ScanState& previous, const ParallelFor& parallel,
                            std::uint64_t batchBytes, KeepGoneFiles gone) {
    Scan scan(files, roots, previous, parallel, batchBytes, gone);
    if (auto listed = scan.list(); !listed) {
        return listed.error();
    }
    scan.run();
    return scan.assemble([&](std::size_t i) { return previous[i].second; },
                         [&] { return previous; });
}

Result<ScanResult> scanLogs(FileAccess& files, const std::vector<LogRoot>& roots,
                            ScanState&& previous, const ParallelFor& parallel,
                            std::uint64_t batchBytes, KeepGoneFiles gone) {
    Scan scan(files, roots, previous, parallel, batchBytes, gone);
    if (auto listed = scan.list(); !listed) {
        return listed.error();
    }
    scan.run();
    return scan.assemble([&](std::size_t i) { return std::move(previous[i].second); },
                         [&] { return std::move(previous); });
}

Result<ScanResult> scanWithRetention(FileAccess& files, const std::vector<LogRoot>& roots,
                                     ScanState&& previous, const ParallelFor& parallel,
                                     KeepGoneFiles gone) {
    const bool forgot = !gone.keep && forgetRetained(previous);
    auto scanned = scanLogs(files, roots, std::move(previous), parallel, kScanBatchBytes, gone);
    if (scanned && forgot) {
        scanned->changed = true;
    }
    return scanned;
}

namespace {

Result<std::vector<LogRoot>> defaultRoots(FileAccess& files) {
    auto home = files.homeDir();
    if (!home) {
        return Error{"cannot resolve the home directory: " + home.error().message};
    }
    return discoverLogRoots({*home, {}, {}});
}

} // namespace

Result<ScanResult> scanLogs(FileAccess& files, const ScanState& previous,
                            const ParallelFor& parallel, std::uint64_t batchBytes) {
    auto roots = defaultRoots(files);
    if (!roots) {
        return roots.error();
    }
    return scanLogs(files, *roots, previous, parallel, batchBytes);
}

Result<ScanResult> scanLogs(FileAccess& files, ScanState&& previous, const ParallelFor& parallel,
                            std::uint64_t batchBytes) {
    auto roots = defaultRoots(files);
    if (!roots) {
        return roots.error();
    }
    return scanLogs(files, *roots, std::move(previous), parallel, batchBytes);
}

namespace {

std::uint64_t unsignedFromJson(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number < 0 ? 0 : static_cast<std::uint64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return number >= 0 && number < 0x1p64 ? static_cast<std::uint64_t>(number) : 0;
    }
    return 0;
}

std::int64_t signedFromJson(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(INT64_MAX) ? 0
                                                              : static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return number >= -0x1p63 && number < 0x1p63 ? static_cast<std::int64_t>(number) : 0;
    }
    return 0;
}

// Calls `add` with each record of `state` whose usage no other source counts, in order.
template <typename State, typename Add>
void eachOwnRecord(State& state, const std::vector<bool>& countedByOthers, Add&& add) {
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (i >= countedByOthers.size() || !countedByOthers[i]) {
            add(state[i].second);
        }
    }
}

} // namespace

std::vector<UsageSource> usageSources(const ScanState& state,
                                      const std::vector<bool>& countedByOthers) {
    std::vector<UsageSource> sources;
    sources.reserve(state.size());
    eachOwnRecord(state, countedByOthers, [&](const ScanRecord& record) {
        sources.push_back({record.tool, record.project, record.days});
    });
    return sources;
}

std::vector<UsageSource> usageSources(const ScanResult& scan) {
    std::vector<UsageSource> sources = usageSources(scan.state, scan.countedByOthers);
    sources.insert(sources.end(), scan.others.begin(), scan.others.end());
    return sources;
}

std::vector<UsageSource> takeUsageSources(ScanResult& scan) {
    std::vector<UsageSource> sources;
    sources.reserve(scan.state.size() + scan.others.size());
    eachOwnRecord(scan.state, scan.countedByOthers, [&](ScanRecord& record) {
        sources.push_back(
            {record.tool, std::exchange(record.project, {}), std::exchange(record.days, {})});
    });
    std::move(scan.others.begin(), scan.others.end(), std::back_inserter(sources));
    scan.others.clear();
    return sources;
}

RetainedSummary summarizeRetained(const ScanState& state) {
    RetainedSummary summary;
    for (const auto& [path, record] : state) {
        if (!record.retained()) {
            continue;
        }
        ++summary.files;
        for (const auto& [date, models] : record.days) {
            for (const auto& [model, totals] : models) {
                summary.costUSD += totals.costUSD;
            }
        }
        summary.sinceMs =
            std::min(summary.sinceMs.value_or(*record.retainedSinceMs), *record.retainedSinceMs);
    }
    return summary;
}

bool forgetRetained(ScanState& state) {
    bool keyed = false;
    for (const auto& [path, record] : state) {
        keyed = keyed || (record.retained() && record.keys && !record.keys->empty());
    }
    const auto dropped = std::erase_if(state, [keyed](const auto& entry) {
        return entry.second.retained() || (keyed && toolOf(entry.second.tool).keyedRequests);
    });
    return dropped > 0;
}

Json toJson(const ScanState& state) {
    Json out = Json::object();
    for (const auto& [path, record] : state) {
        Json entry = {
            {"tool", toText(record.tool)},
            {"size", record.size},
            {"mtimeMs", record.mtimeMs},
            {"days", toJson(record.days)},
        };
        if (record.project) {
            entry["project"] = *record.project;
        }
        if (record.keys) {
            std::string hashes;
            hashes.reserve(record.keys->size() * 32);
            for (const auto& key : *record.keys) {
                appendHex(hashes, key);
            }
            entry["keyHashes"] = std::move(hashes);
        }
        if (record.retainedSinceMs) {
            entry["retainedSinceMs"] = *record.retainedSinceMs;
        }
        out[path] = std::move(entry);
    }
    return out;
}

ScanState scanStateFromJson(const Json& value) {
    ScanState state;
    if (!value.is_object()) {
        return state;
    }
    for (const auto& [path, entry] : value.items()) {
        if (!entry.is_object()) {
            continue;
        }
        // Without a tool the record could not be counted right: the file is read afresh.
        auto tool = entry.find("tool");
        if (tool == entry.end() || !tool->is_string()) {
            continue;
        }
        const auto id = toolIdFromText(tool->get_ref<const std::string&>());
        if (!id || toolOf(*id).logRoots.empty()) {
            continue;
        }
        ScanRecord record;
        record.tool = *id;
        if (auto it = entry.find("size"); it != entry.end()) {
            record.size = unsignedFromJson(*it);
        }
        if (auto it = entry.find("mtimeMs"); it != entry.end()) {
            record.mtimeMs = signedFromJson(*it);
        }
        if (auto it = entry.find("project"); it != entry.end() && it->is_string()) {
            record.project = it->get<std::string>();
        }
        if (auto it = entry.find("days"); it != entry.end()) {
            record.days = dayModelUsageFromJson(*it);
        }
        if (auto it = entry.find("keys"); it != entry.end() && it->is_array()) {
            std::vector<RequestKey> keys;
            for (const auto& key : *it) {
                if (key.is_string()) {
                    keys.push_back(RequestKey::of(key.get_ref<const std::string&>()));
                }
            }
            record.keys = std::move(keys);
        }
        if (auto it = entry.find("keyHashes"); it != entry.end() && it->is_string()) {
            if (!record.keys) {
                record.keys.emplace();
            }
            appendKeyHashes(it->get_ref<const std::string&>(), *record.keys);
        }
        if (auto it = entry.find("retainedSinceMs"); it != entry.end() && it->is_number()) {
            record.retainedSinceMs = signedFromJson(*it);
        }
        state.emplace_back(path, std::move(record));
    }
    return state;
}

} // namespace zelk::core
