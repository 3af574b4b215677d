/*
 * Keeps the model prices in use up to date from a downloaded list, with the built-in list beneath
 * it. The saved list is loaded once, then each refresh decides from the recorded check times
 * whether a download is due, merges what it gets into the saved models and installs a new table.
 * Failures leave the current prices in place and are recorded in the same check record, which is
 * stored between runs and also feeds the status report.
 */
#include "zelk/core/price_refresh.hpp"

#include "zelk/core/date_key.hpp"
#include "zelk/core/prices.hpp"

#include <exception>
#include <iostream>
#include <memory>

namespace zelk::core {

namespace {

double numberOr(const Json& value, const char* key, double fallback) {
    if (!value.is_object()) {
        return fallback;
    }
    const auto it = value.find(key);
    return it != value.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string textOr(const Json& value, const char* key) {
    if (!value.is_object()) {
        return {};
    }
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

} // namespace

Json toJson(const PriceChecks& checks) {
    return Json{{"failingSinceMs", checks.failingSinceMs},
                {"lastAttemptMs", checks.lastAttemptMs},
                {"lastError", checks.lastError},
                {"lastSuccessMs", checks.lastSuccessMs}};
}

// Missing or mistyped fields become 0 or an empty text. A time of 0 stands for never, so a damaged
// record makes a download due and does not block it. The values are given by position, so their
// order must match PriceChecks.
PriceChecks priceChecksFromJson(const Json& value) {
    return PriceChecks{numberOr(value, "lastSuccessMs", 0), numberOr(value, "lastAttemptMs", 0),
                       numberOr(value, "failingSinceMs", 0), textOr(value, "lastError")};
}

Json toJson(const PriceStatus& status) {
    return Json{{"origin", status.origin},
                {"problem", status.problem},
                {"source", status.source},
                {"updated", status.updated}};
}

PriceCatalogueRefresher::PriceCatalogueRefresher(HttpFetch fetch, Clock clock, std::string url,
                                                 PriceCatalogueStore store,
                                                 std::function<void(const std::string&)> log)
    : fetch_(std::move(fetch)), clock_(std::move(clock)), url_(std::move(url)),
      store_(std::move(store)), log_(std::move(log)) {
    // Ensures a callable log, because calling an empty std::function throws.
    if (!log_) {
        log_ = [](const std::string& line) { std::cerr << line << std::endl; };
    }
}

void PriceCatalogueRefresher::start() {
    if (started_) {
        return;
    }
    // Set before the work, so a load that fails is not tried again on the next refresh.
    started_ = true;
    try {
        // Each store function is optional; without them the refresher works in memory only.
        if (store_.loadChecks) {
            checks_ = store_.loadChecks();
        }
        if (store_.load) {
            auto text = store_.load();
            std::optional<std::string> problem;
            // Three outcomes: an error is a problem, a text is read, and success without a text
            // just means nothing was saved yet, which is not logged.
            if (!text) {
                problem = text.error().message;
            } else if (*text) {
                auto read = readPriceCatalogue(**text, CatalogueModels::ChatOnly);
                if (read) {
                    saved_ = std::move(read).value();
                } else {
                    problem = read.error().message;
                }
            }
            if (problem) {
                std::string where;
                // The unusable list is moved away before a later download saves a new one. The log
                // gives its new name, or the reason it could not be moved.
                if (store_.setAside) {
                    auto moved = store_.setAside();
                    where = moved ? "; kept aside as " + *moved : "; " + moved.error().message;
                }
                log_("zelk: the saved price list is unusable (" + *problem + ")" + where +
                     "; using the built-in prices");
            }
        }
    } catch (const std::exception& error) {
        log_(std::string("zelk: the saved price list is unusable (") + error.what() + ")");
        // Emptied so that the install below falls back to the built-in prices.
        saved_ = {};
    }
    install();
}

void PriceCatalogueRefresher::install() {
    // A null table makes setPriceCatalogue go back to the built-in one.
    if (saved_.models.empty()) {
        setPriceCatalogue(nullptr);
        return;
    }
    // The saved models come last and so win over built-in ones, while built-in models they lack
    // stay priced. The table is complete before it is swapped in, and readers holding the previous
    // one keep it through their shared pointer.
    setPriceCatalogue(std::make_shared<const PriceCatalogue>(
        priceTable({&builtinPriceSnapshot().models, &saved_.models})));
}

bool PriceCatalogueRefresher::fail(double now, std::string reason) {
    // Only the first failure in a row sets this time; moving it on each failure would keep status
    // from ever seeing a long outage.
    if (checks_.failingSinceMs == 0) {
        checks_.failingSinceMs = now;
    }
    checks_.lastError = reason;
    if (store_.saveChecks) {
        store_.saveChecks(checks_);
    }
    // A reason that repeats is logged once. A success clears the remembered text, so the same
    // reason is logged again if it returns later.
    if (reason != lastLogged_) {
        log_("zelk: can't reach the price list: " + reason);
        lastLogged_ = std::move(reason);
    }
    return false;
}

// True when the prices are fresh or were just downloaded, false after a failure or while waiting
// to retry. Forcing skips both waiting times but nothing else.
bool PriceCatalogueRefresher::refresh(bool force) {
    double now = 0;
    try {
        start();
        now = clock_();
        if (!force) {
            // A clock that went back makes a download due rather than years away.
            const bool fresh = checks_.lastSuccessMs > 0 && now >= checks_.lastSuccessMs &&
                               now - checks_.lastSuccessMs < kPriceCheckSpacingMs;
            if (fresh) {
                return true;
            }
            // A success stores the same time in both fields, so a later attempt time means that
            // attempt did not succeed.
            const bool lastFailed = checks_.lastAttemptMs > checks_.lastSuccessMs;
            if (lastFailed && now >= checks_.lastAttemptMs &&
                now - checks_.lastAttemptMs < kPriceRetrySpacingMs) {
                return false;
            }
        }
        // Recorded before the fetch, so that an attempt ending in an error or exception still
        // starts the retry wait.
        checks_.lastAttemptMs = now;

        HttpRequest request;
        request.method = "GET";
        request.url = url_;
        // The same limit readPriceCatalogue applies, so a body too large to be read need not be
        // downloaded in full.
        request.maxBodyBytes = kMaxCatalogueBytes;
        auto response = fetch_(request);
        if (!response) {
            return fail(now, response.error().message);
        }
        if (response->status < 200 || response->status > 299) {
            return fail(now, "the price list answered with HTTP status " +
                                 std::to_string(response->status));
        }
        auto read = readPriceCatalogue(response->body, CatalogueModels::ChatOnly);
        if (!read) {
            return fail(now, read.error().message);
        }

        // Models only ever come or change, never go: a model the catalogue drops keeps the
        // last price it had, so older logs stay priced.
        Json merged = saved_.models;
        // A downloaded entry replaces the saved one whole, so a rate it no longer lists does not
        // linger from before.
        for (auto& [id, fields] : read->models.items()) {
            merged[id] = std::move(fields);
        }
        // An unchanged list is neither written nor installed again, except when it has no note
        // yet. The download time in the note therefore tells when the list last changed, not when
        // it was last checked.
        if (merged != saved_.models || saved_.about.is_null()) {
            TrimmedCatalogue updated{std::move(merged),
                                     Json{{"source", url_}, {"downloaded", toIsoUtc(now)}}};
            if (store_.save) {
                if (auto saved = store_.save(writePriceCatalogue(updated)); !saved) {
                    // Prices stay current in memory; the next start begins a day older.
                    log_("zelk: cannot keep the downloaded price list: " + saved.error().message);
                }
            }
            saved_ = std::move(updated);
            install();
        }
        // Reached only once the list was read and any change installed. Failure marks are cleared
        // here, which ends the run of failures that status measures.
        checks_.lastSuccessMs = now;
        checks_.failingSinceMs = 0;
        checks_.lastError.clear();
        lastLogged_.clear();
        if (store_.saveChecks) {
            store_.saveChecks(checks_);
        }
        return true;
    } catch (const std::exception& error) {
        // A failed refresh only means pricing goes on with the table in use.
        return fail(now, error.what());
    } catch (...) {
        return fail(now, "unknown failure");
    }
}

PriceStatus PriceCatalogueRefresher::status() const {
    PriceStatus status;
    // No saved models means the built-in table is in use, the same test install makes.
    if (saved_.models.empty()) {
        const Json& about = builtinPriceSnapshot().about;
        status.source = "builtin";
        status.updated = textOr(about, "date");
        status.origin = textOr(about, "commit");
    } else {
        status.source = "download";
        // The last successful check comes first, because the note keeps an older time when a
        // download changes nothing; the note serves when no success is on record.
        status.updated = checks_.lastSuccessMs > 0 ? toDateKey(checks_.lastSuccessMs)
                                                   : toDateKey(textOr(saved_.about, "downloaded"));
        status.origin = textOr(saved_.about, "source");
    }
    // A problem is shown only after failures have gone on for the set time, so a short outage
    // stays out of the status.
    if (checks_.failingSinceMs > 0 && clock_ &&
        clock_() - checks_.failingSinceMs >= kPriceProblemAfterMs) {
        status.problem = checks_.lastError;
    }
    return status;
}

} // namespace zelk::core
