// Writes a fake home folder of Claude Code and Codex logs, the same for the same options.
// usage: corpus_gen HOME [--seed N] [--claude-files N] [--codex-files N] [--bytes N]
//                        [--payload-bytes N]

#include "corpus.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') { // an option is no folder to fill
        std::fprintf(stderr, "usage: corpus_gen HOME [--seed N] [--claude-files N] "
                             "[--codex-files N] [--bytes N] [--payload-bytes N]\n");
        return 2;
    }
    zelk::bench::CorpusOptions options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const unsigned long long value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--seed") {
            options.seed = value;
        } else if (name == "--claude-files") {
            options.claudeFiles = value;
        } else if (name == "--codex-files") {
            options.codexFiles = value;
        } else if (name == "--bytes") {
            options.bytes = value;
        } else if (name == "--payload-bytes") {
            options.payloadBytes = value;
        } else {
            std::fprintf(stderr, "corpus_gen: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    try {
        const auto summary = zelk::bench::writeCorpus(argv[1], options);
        std::printf("%zu files, %llu bytes\n", summary.files,
                    static_cast<unsigned long long>(summary.bytes));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corpus_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
