#pragma once
// The trimmed catalogue fixture (tests/core/fixtures/litellm_prices.json) and what each of its
// models costs once it is the downloaded catalogue: every cost worked out by hand from the
// fixture's rates, none from Zelk's code.

#include "zelk/core/usage.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zelk::testing {

inline std::string readPriceFixture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PricedRequest {
    const char* what;
    core::UsageEvent event;
    std::optional<double> cost; // none: unpriced
};

inline core::UsageEvent request(std::string model, double input, double output, double cacheWrite,
                                std::optional<double> cacheWrite1h, double cacheRead) {
    core::UsageEvent event;
    event.tool = core::ToolId::Claude;
    event.timestamp = "2026-12-15T10:00:00Z";
    event.model = std::move(model);
    event.inputTokens = input;
    event.outputTokens = output;
    event.cacheWriteTokens = cacheWrite;
    event.cacheWrite1hTokens = cacheWrite1h;
    event.cacheReadTokens = cacheRead;
    return event;
}

inline std::vector<PricedRequest> fixturePricedRequests() {
    return {
        // 1,000 × 3e-6 + 6,000 × 3.75e-6 + 4,000 × 6e-6 + 20,000 × 3e-7 + 500 × 1.5e-5
        {"one-hour writes at the entry's own rate",
         request("claude-sonnet-4-5", 1000, 500, 10000, 4000, 20000), 0.063},
        // prompt 0 + 190,000 + 10,000 = 200,000, not above the tier:
        // 10,000 × 3.75e-6 + 190,000 × 3e-7 + 1,000 × 1.5e-5
        {"a prompt of exactly 200K tokens keeps the base rates",
         request("claude-sonnet-4-5", 0, 1000, 10000, 0, 190000), 0.1095},
        // prompt 200,001: 1 × 6e-6 + 10,000 × 7.5e-6 + 190,000 × 6e-7 + 1,000 × 2.25e-5
        {"one token more takes the 200K tier for every kind of token",
         request("claude-sonnet-4-5", 1, 1000, 10000, 0, 190000), 0.211506},
        // 1 × 6e-6 + 10,000 one-hour writes × 1.2e-5 + 190,000 × 6e-7
        {"one-hour writes above 200K at the tier's own one-hour rate",
         request("claude-sonnet-4-5", 1, 0, 10000, 10000, 190000), 0.234006},
        // 2,000 × 1.25e-6 + 8,000 × 1.25e-7 (a tenth, as listed) + 1,000 × 1e-5
        {"cached input at the listed tenth; Azure's own price does not take the bare id",
         request("gpt-5.1-codex", 10000, 1000, 0, std::nullopt, 8000), 0.0135},
        // prompt 200,000: 100,000 × 1e-6 + 100,000 × 1e-7 + 10 × 4e-6
        {"two tiers: 200K exactly stays at the base rates",
         request("fixture-two-tier", 200000, 10, 0, std::nullopt, 100000), 0.11004},
        // 100,001 × 2e-6 + 100,000 × 2e-7 + 10 × 6e-6
        {"two tiers: just over 200K",
         request("fixture-two-tier", 200001, 10, 0, std::nullopt, 100000), 0.220062},
        // 272,000 × 2e-6
        {"two tiers: 272K exactly stays in the 200K tier",
         request("fixture-two-tier", 272000, 0, 0, std::nullopt, 0), 0.544},
        // 272,001 × 4e-6
        {"two tiers: just over 272K", request("fixture-two-tier", 272001, 0, 0, std::nullopt, 0),
         1.088004},
        // 1,000 × 2.5e-6 + 600 × (2.5e-6 × 1.25) + 400 × 2.5e-6 × 2 + 2,000 × (2.5e-6 × 0.1)
        // + 100 × 1e-5
        {"no cache rates listed: the fixed ratios apply",
         request("command-r-plus", 1000, 100, 1000, 400, 2000), 0.007875},
        // 1,000 × 4.35e-7 + 2,000 × 3.625e-9 + 100 × 8.7e-7
        {"a provider-prefixed id also prices its bare form",
         request("deepseek-v4-pro", 1000, 100, 0, std::nullopt, 2000), 0.00052925},
        {"an embedding model is not kept", request("gemini-embedding-001", 1000, 0, 0, 0, 0),
         std::nullopt},
    };
}

} // namespace zelk::testing
