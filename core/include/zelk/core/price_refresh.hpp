#pragma once
// Keeps the price table in use current from LiteLLM's price catalogue: at most one download a
// day (and whenever asked), the last good download kept across restarts, and a failing
// catalogue reported rather than silently ignored.

#include "zelk/core/http.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/price_catalogue.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zelk::core {

inline constexpr double kPriceCheckSpacingMs = 24.0 * 3'600'000;
// After a failed download: a request that hangs until its time limit must not hold up every
// minute's scan.
inline constexpr double kPriceRetrySpacingMs = 600'000;
// How long downloads fail before the settings say why.
inline constexpr double kPriceProblemAfterMs = 7.0 * 24 * 3'600'000;

// The bookkeeping of downloads, kept across restarts. Instants in milliseconds since
// 1970-01-01T00:00:00Z; 0 for never.
struct PriceChecks {
    double lastSuccessMs = 0;  // the last download that went through, changed prices or not
    double lastAttemptMs = 0;  // the last download tried
    double failingSinceMs = 0; // the first failed download after the last success
    std::string lastError;     // why the last download failed

    bool operator==(const PriceChecks&) const = default;
};

// {"failingSinceMs", "lastAttemptMs", "lastError", "lastSuccessMs"}; the reader is lenient.
Json toJson(const PriceChecks& checks);
PriceChecks priceChecksFromJson(const Json& value);

// What the settings and `zelk report --prices` say about the table in use.
struct PriceStatus {
    std::string source;  // "builtin" (the snapshot alone) or "download"
    std::string updated; // local date (YYYY-MM-DD) the prices were last known current
    std::string origin;  // the snapshot's upstream commit, or the download's address
    std::string problem; // why downloads fail, once they have failed for a week; else empty

    bool operator==(const PriceStatus&) const = default;
};

// {"origin", "problem", "source", "updated"}.
Json toJson(const PriceStatus& status);

// Where the refresher keeps what it learnt. Any member may be left empty: nothing is then
// loaded or kept.
struct PriceCatalogueStore {
    // The saved catalogue's text; none when nothing was saved yet.
    std::function<Result<std::optional<std::string>>()> load;
    // Replaces the saved catalogue atomically.
    std::function<Result<void>(const std::string& text)> save;
    // Moves a saved catalogue that does not read out of the way; says where it went.
    std::function<Result<std::string>()> setAside;
    std::function<PriceChecks()> loadChecks;
    std::function<void(const PriceChecks&)> saveChecks;
};

class PriceCatalogueRefresher {
public:
    // `log` receives one line per new cause of failure (standard error when not set).
    PriceCatalogueRefresher(HttpFetch fetch, Clock clock, std::string url,
                            PriceCatalogueStore store = {},
                            std::function<void(const std::string&)> log = {});

    // Puts the built-in table with the saved download in use. A saved catalogue that does
    // not read is set aside and the built-in table used. Runs once; refresh() calls it first.
    void start();

    // Downloads the catalogue when a day has passed since the last download that went
    // through (ten minutes after a failed one), or always with `force`. True when the
    // table in use is current or was just replaced; false when a download failed or must
    // wait. Never throws.
    bool refresh(bool force = false);

    PriceStatus status() const;

private:
    bool fail(double now, std::string reason);
    void install();

    HttpFetch fetch_;
    Clock clock_;
    std::string url_;
    PriceCatalogueStore store_;
    std::function<void(const std::string&)> log_;

    bool started_ = false;
    PriceChecks checks_;
    TrimmedCatalogue saved_; // every model downloaded so far, newest prices per id
    std::string lastLogged_; // the cause last written to the log
};

} // namespace zelk::core
