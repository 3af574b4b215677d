#include "zelk/core/prices.hpp"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <mutex>

namespace zelk::core {
namespace {

constexpr std::optional<double> kAbsent = std::nullopt;

struct PriceRow {
    std::initializer_list<const char*> ids;
    std::optional<double> input;
    std::optional<double> output;
    std::optional<double> cacheWrite;
    std::optional<double> cacheRead;
};

// Ids that share all four prices stand in one row. US dollars per token.
const std::initializer_list<PriceRow> kAnthropicRows = {
    {{"claude-3-7-sonnet-20250219", "claude-4-sonnet-20250514", "claude-sonnet-4-20250514",
      "claude-sonnet-4-5", "claude-sonnet-4-5-20250929", "claude-sonnet-4-6"},
     3e-6,
     1.5e-5,
     3.75e-6,
     3e-7},
    {{"claude-3-haiku-20240307"}, 2.5e-7, 1.25e-6, 3e-7, 3e-8},
    {{"claude-3-opus-20240229", "claude-4-opus-20250514", "claude-opus-4-1",
      "claude-opus-4-1-20250805", "claude-opus-4-20250514"},
     1.5e-5,
     7.5e-5,
     1.875e-5,
     1.5e-6},
    {{"claude-fable-5"}, 1e-5, 5e-5, 1.25e-5, 1e-6},
    {{"claude-haiku-4-5", "claude-haiku-4-5-20251001"}, 1e-6, 5e-6, 1.25e-6, 1e-7},
    {{"claude-opus-4-5", "claude-opus-4-5-20251101", "claude-opus-4-6", "claude-opus-4-6-20260205",
      "claude-opus-4-7", "claude-opus-4-7-20260416", "claude-opus-4-8"},
     5e-6,
     2.5e-5,
     6.25e-6,
     5e-7},
    {{"claude-sonnet-5"}, 2e-6, 1e-5, 2.5e-6, 2e-7},
};

const std::initializer_list<PriceRow> kOpenAiRows = {
    {{"chatgpt-4o-latest", "gpt-4o-2024-05-13"}, 5e-6, 1.5e-5, kAbsent, kAbsent},
    {{"chatgpt-image-latest", "gpt-image-1"}, 5e-6, kAbsent, kAbsent, 1.25e-6},
    {{"codex-mini-latest"}, 1.5e-6, 6e-6, kAbsent, 3.75e-7},
    {{"ft:gpt-3.5-turbo", "ft:gpt-3.5-turbo-0125", "ft:gpt-3.5-turbo-0613",
      "ft:gpt-3.5-turbo-1106"},
     3e-6,
     6e-6,
     kAbsent,
     kAbsent},
    {{"ft:gpt-4-0613", "gpt-4", "gpt-4-0314", "gpt-4-0613"}, 3e-5, 6e-5, kAbsent, kAbsent},
    {{"ft:gpt-4.1-2025-04-14"}, 3e-6, 1.2e-5, kAbsent, 7.5e-7},
    {{"ft:gpt-4.1-mini-2025-04-14"}, 8e-7, 3.2e-6, kAbsent, 2e-7},
    {{"ft:gpt-4.1-nano-2025-04-14"}, 2e-7, 8e-7, kAbsent, 5e-8},
    {{"ft:gpt-4o-2024-08-06"}, 3.75e-6, 1.5e-5, kAbsent, 1.875e-6},
    {{"ft:gpt-4o-2024-11-20"}, 3.75e-6, 1.5e-5, 1.875e-6, kAbsent},
    {{"ft:gpt-4o-mini-2024-07-18"}, 3e-7, 1.2e-6, kAbsent, 1.5e-7},
    {{"ft:o4-mini-2025-04-16"}, 4e-6, 1.6e-5, kAbsent, 1e-6},
    {{"gpt-3.5-turbo", "gpt-3.5-turbo-0125"}, 5e-7, 1.5e-6, kAbsent, kAbsent},
    {{"gpt-3.5-turbo-1106"}, 1e-6, 2e-6, kAbsent, kAbsent},
    {{"gpt-3.5-turbo-16k"}, 3e-6, 4e-6, kAbsent, kAbsent},
    {{"gpt-4-0125-preview", "gpt-4-1106-preview", "gpt-4-turbo", "gpt-4-turbo-2024-04-09",
      "gpt-4-turbo-preview"},
     1e-5,
     3e-5,
     kAbsent,
     kAbsent},
    {{"gpt-4.1", "gpt-4.1-2025-04-14", "o3", "o3-2025-04-16", "o4-mini-deep-research",
      "o4-mini-deep-research-2025-06-26"},
     2e-6,
     8e-6,
     kAbsent,
     5e-7},
    {{"gpt-4.1-mini", "gpt-4.1-mini-2025-04-14"}, 4e-7, 1.6e-6, kAbsent, 1e-7},
    {{"gpt-4.1-nano", "gpt-4.1-nano-2025-04-14"}, 1e-7, 4e-7, kAbsent, 2.5e-8},
    {{"gpt-4o", "gpt-4o-2024-08-06", "gpt-4o-2024-11-20", "gpt-4o-search-preview",
      "gpt-4o-search-preview-2025-03-11"},
     2.5e-6,
     1e-5,
     kAbsent,
     1.25e-6},
    {{"gpt-4o-audio-preview", "gpt-4o-audio-preview-2024-12-17", "gpt-4o-audio-preview-2025-06-03",
      "gpt-4o-mini-tts", "gpt-4o-mini-tts-2025-03-20", "gpt-4o-mini-tts-2025-12-15",
      "gpt-4o-transcribe", "gpt-4o-transcribe-diarize", "gpt-audio", "gpt-audio-1.5",
      "gpt-audio-2025-08-28"},
     2.5e-6,
     1e-5,
     kAbsent,
     kAbsent},
    {{"gpt-4o-mini", "gpt-4o-mini-2024-07-18", "gpt-4o-mini-search-preview",
      "gpt-4o-mini-search-preview-2025-03-11"},
     1.5e-7,
     6e-7,
     kAbsent,
     7.5e-8},
    {{"gpt-4o-mini-audio-preview", "gpt-4o-mini-audio-preview-2024-12-17"},
     1.5e-7,
     6e-7,
     kAbsent,
     kAbsent},
    {{"gpt-4o-mini-realtime-preview", "gpt-4o-mini-realtime-preview-2024-12-17"},
     6e-7,
     2.4e-6,
     kAbsent,
     3e-7},
    {{"gpt-4o-mini-transcribe", "gpt-4o-mini-transcribe-2025-03-20",
      "gpt-4o-mini-transcribe-2025-12-15"},
     1.25e-6,
     5e-6,
     kAbsent,
     kAbsent},
    {{"gpt-4o-realtime-preview", "gpt-4o-realtime-preview-2024-12-17",
      "gpt-4o-realtime-preview-2025-06-03"},
     5e-6,
     2e-5,
     kAbsent,
     2.5e-6},
    {{"gpt-5", "gpt-5-2025-08-07", "gpt-5-chat", "gpt-5-chat-latest", "gpt-5-codex",
      "gpt-5-search-api", "gpt-5-search-api-2025-10-14", "gpt-5.1", "gpt-5.1-2025-11-13",
      "gpt-5.1-chat-latest", "gpt-5.1-codex", "gpt-5.1-codex-max"},
     1.25e-6,
     1e-5,
     kAbsent,
     1.25e-7},
    {{"gpt-5-mini", "gpt-5-mini-2025-08-07", "gpt-5.1-codex-mini"}, 2.5e-7, 2e-6, kAbsent, 2.5e-8},
    {{"gpt-5-nano", "gpt-5-nano-2025-08-07"}, 5e-8, 4e-7, kAbsent, 5e-9},
    {{"gpt-5-pro", "gpt-5-pro-2025-10-06"}, 1.5e-5, 1.2e-4, kAbsent, kAbsent},
    {{"gpt-5.2", "gpt-5.2-2025-12-11", "gpt-5.2-chat-latest", "gpt-5.2-codex",
      "gpt-5.3-chat-latest", "gpt-5.3-codex"},
     1.75e-6,
     1.4e-5,
     kAbsent,
     1.75e-7},
    {{"gpt-5.2-pro", "gpt-5.2-pro-2025-12-11"}, 2.1e-5, 1.68e-4, kAbsent, kAbsent},
    {{"gpt-5.4", "gpt-5.4-2026-03-05"}, 2.5e-6, 1.5e-5, kAbsent, 2.5e-7},
    {{"gpt-5.4-mini", "gpt-5.4-mini-2026-03-17"}, 7.5e-7, 4.5e-6, kAbsent, 7.5e-8},
    {{"gpt-5.4-nano", "gpt-5.4-nano-2026-03-17"}, 2e-7, 1.25e-6, kAbsent, 2e-8},
    {{"gpt-5.4-pro", "gpt-5.4-pro-2026-03-05", "gpt-5.5-pro", "gpt-5.5-pro-2026-04-23"},
     3e-5,
     1.8e-4,
     kAbsent,
     3e-6},
    {{"gpt-5.5", "gpt-5.5-2026-04-23"}, 5e-6, 3e-5, kAbsent, 5e-7},
    {{"gpt-audio-mini", "gpt-audio-mini-2025-10-06", "gpt-audio-mini-2025-12-15",
      "gpt-realtime-mini"},
     6e-7,
     2.4e-6,
     kAbsent,
     kAbsent},
    {{"gpt-image-1-mini"}, 2e-6, kAbsent, kAbsent, 2e-7},
    {{"gpt-image-1.5", "gpt-image-1.5-2025-12-16", "gpt-image-2", "gpt-image-2-2026-04-21"},
     5e-6,
     1e-5,
     kAbsent,
     1.25e-6},
    {{"gpt-realtime", "gpt-realtime-1.5", "gpt-realtime-2", "gpt-realtime-2025-08-28"},
     4e-6,
     1.6e-5,
     kAbsent,
     4e-7},
    {{"gpt-realtime-mini-2025-10-06", "gpt-realtime-mini-2025-12-15"}, 6e-7, 2.4e-6, kAbsent, 6e-8},
    {{"o1", "o1-2024-12-17"}, 1.5e-5, 6e-5, kAbsent, 7.5e-6},
    {{"o1-pro", "o1-pro-2025-03-19"}, 1.5e-4, 6e-4, kAbsent, kAbsent},
    {{"o3-deep-research", "o3-deep-research-2025-06-26"}, 1e-5, 4e-5, kAbsent, 2.5e-6},
    {{"o3-mini", "o3-mini-2025-01-31"}, 1.1e-6, 4.4e-6, kAbsent, 5.5e-7},
    {{"o3-pro", "o3-pro-2025-06-10"}, 2e-5, 8e-5, kAbsent, kAbsent},
    {{"o4-mini", "o4-mini-2025-04-16"}, 1.1e-6, 4.4e-6, kAbsent, 2.75e-7},
    {{"text-embedding-3-large"}, 1.3e-7, 0.0, kAbsent, kAbsent},
    {{"text-embedding-3-small"}, 2e-8, 0.0, kAbsent, kAbsent},
    {{"text-embedding-ada-002", "text-embedding-ada-002-v2"}, 1e-7, 0.0, kAbsent, kAbsent},
};

PriceCatalogue buildBuiltin() {
    PriceCatalogue table;
    const auto addRows = [&table](const std::initializer_list<PriceRow>& rows,
                                  const char* provider) {
        for (const PriceRow& row : rows) {
            for (const char* id : row.ids) {
                table.emplace(
                    id, ModelPrice{row.input, row.output, row.cacheWrite, row.cacheRead, provider});
            }
        }
    };
    addRows(kAnthropicRows, "anthropic");
    addRows(kOpenAiRows, "openai");
    return table;
}

std::shared_ptr<const PriceCatalogue> builtinShared() {
    static const std::shared_ptr<const PriceCatalogue> table =
        std::make_shared<const PriceCatalogue>(buildBuiltin());
    return table;
}

// The table in use: swapped whole in one step. Where the standard library lacks an
// atomic shared_ptr (older libc++), a lock held for the one load or store does the same.
class TableInUse {
public:
    std::shared_ptr<const PriceCatalogue> load() const {
#if defined(__cpp_lib_atomic_shared_ptr)
        return table_.load();
#else
        std::lock_guard lock(mutex_);
        return table_;
#endif
    }
    void store(std::shared_ptr<const PriceCatalogue> table) {
#if defined(__cpp_lib_atomic_shared_ptr)
        table_.store(std::move(table));
#else
        std::lock_guard lock(mutex_);
        table_ = std::move(table);
#endif
    }

private:
#if defined(__cpp_lib_atomic_shared_ptr)
    std::atomic<std::shared_ptr<const PriceCatalogue>> table_{builtinShared()};
#else
    mutable std::mutex mutex_;
    std::shared_ptr<const PriceCatalogue> table_ = builtinShared();
#endif
};

TableInUse& tableInUse() {
    static TableInUse current;
    return current;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "-" and exactly eight digits at the very end.
bool endsWithDate(std::string_view id) {
    if (id.size() < 9 || id[id.size() - 9] != '-') {
        return false;
    }
    return std::all_of(id.end() - 8, id.end(), isDigit);
}

const ModelPrice* findIn(const PriceCatalogue& table, std::string_view id) {
    const auto it = table.find(std::string(id));
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

const PriceCatalogue& builtinPriceCatalogue() {
    return *builtinShared();
}

std::shared_ptr<const PriceCatalogue> currentPriceCatalogue() {
    return tableInUse().load();
}

void setPriceCatalogue(std::shared_ptr<const PriceCatalogue> table) {
    tableInUse().store(table ? std::move(table) : builtinShared());
}

const ModelPrice* findPrice(const PriceCatalogue& table, std::string_view model) {
    if (const ModelPrice* hit = findIn(table, model)) {
        return hit;
    }
    // Both shortened forms come from the id as given, never one from the other.
    if (endsWithDate(model)) {
        if (const ModelPrice* hit = findIn(table, model.substr(0, model.size() - 9))) {
            return hit;
        }
    }
    constexpr std::string_view kLatest = "-latest";
    if (model.ends_with(kLatest)) {
        return findIn(table, model.substr(0, model.size() - kLatest.size()));
    }
    return nullptr;
}

std::optional<ModelPrice> lookupPrice(const PriceCatalogue& table, std::string_view model) {
    if (const ModelPrice* hit = findPrice(table, model)) {
        return *hit;
    }
    return std::nullopt;
}

std::optional<ModelPrice> lookupPrice(std::string_view model) {
    return lookupPrice(*currentPriceCatalogue(), model);
}

double costWithPrice(const ModelPrice& price, const UsageEvent& event) {
    const double inputPrice = price.input_cost_per_token.value_or(0);
    const double outputPrice = price.output_cost_per_token.value_or(0);
    const double cacheWritePrice =
        price.cache_creation_input_token_cost.value_or(inputPrice * 1.25);
    const double cacheReadPrice = price.cache_read_input_token_cost.value_or(inputPrice * 0.1);
    if (price.provider == "openai") {
        // Input includes the cached tokens; cache writes are not billed.
        const double uncached = std::max(0.0, event.inputTokens - event.cacheReadTokens);
        return uncached * inputPrice + event.cacheReadTokens * cacheReadPrice +
               event.outputTokens * outputPrice;
    }
    const double oneHourWrites = event.cacheWrite1hTokens.value_or(0);
    const double standardWrites = event.cacheWriteTokens - oneHourWrites;
    return event.inputTokens * inputPrice + standardWrites * cacheWritePrice +
           oneHourWrites * inputPrice * 2 + event.cacheReadTokens * cacheReadPrice +
           event.outputTokens * outputPrice;
}

std::optional<double> eventCost(const PriceCatalogue& table, const UsageEvent& event) {
    if (const ModelPrice* price = findPrice(table, event.model)) {
        return costWithPrice(*price, event);
    }
    return std::nullopt;
}

std::optional<double> eventCost(const UsageEvent& event) {
    return eventCost(*currentPriceCatalogue(), event);
}

} // namespace zelk::core
