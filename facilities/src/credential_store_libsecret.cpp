/*
 * Keeps one secret in the Secret Service, found by the item's service and account attributes.
 * Reading, writing and erasing each make one blocking libsecret call with the same schema and
 * attribute pair, so what write stores is what read finds and erase removes. Each call reports
 * trouble through a GError, which failure() turns into the error handed to the caller.
 */
#include "zelk/facilities/credential_store_system.hpp"

#include <libsecret/secret.h>

namespace zelk::facilities {

namespace {

const SecretSchema* cookieSchema() {
    // Static because libsecret is given a pointer to it on every call. The entry with the null
    // name ends the attribute list, and the names must match those passed in the calls below. With
    // SECRET_SCHEMA_NONE the schema's name takes part in matching too, so renaming it would hide
    // items already stored.
    static const SecretSchema schema = {
        "dev.vantor.zelk.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// GLib's message says what failed (no bus, locked collection, refusal); the secret is
// never part of it.
core::Error failure(const char* operation, GError* error) {
    std::string message = std::string("cannot ") + operation +
                          " the Cursor cookie in the Secret Service: " +
                          (error && error->message ? error->message : "unknown error");
    // Takes ownership of the error, so callers must not touch it afterwards. Null is accepted and
    // gives "unknown error".
    if (error) {
        g_error_free(error);
    }
    return core::Error{std::move(message)};
}

class LibsecretCredentialStore final : public engine::CredentialStore {
public:
    explicit LibsecretCredentialStore(CredentialItem item) : item_(std::move(item)) {}

    core::Result<std::optional<std::string>> read() override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(cookieSchema(), nullptr, &error, "service",
                                                    item_.service.c_str(), "account",
                                                    item_.account.c_str(), nullptr);
        if (error) {
            if (secret) {
                secret_password_free(secret);
            }
            return failure("read", error);
        }
        // Null without an error means that no item matches: a successful read of nothing, distinct
        // from a failed one.
        if (!secret) {
            return std::optional<std::string>();
        }
        std::string value(secret);
        secret_password_free(secret); // wipes the copy libsecret made
        return std::optional<std::string>(std::move(value));
    }

    core::Result<void> write(std::string_view secret) override {
        // A string_view need not end in NUL, and libsecret takes a C string.
        const std::string text(secret);
        GError* error = nullptr;
        // An item with the same attributes is updated, so writing twice leaves one item.
        gboolean stored = secret_password_store_sync(
            cookieSchema(), SECRET_COLLECTION_DEFAULT, item_.label.c_str(), text.c_str(), nullptr,
            &error, "service", item_.service.c_str(), "account", item_.account.c_str(), nullptr);
        if (error || !stored) {
            return failure("store", error);
        }
        return {};
    }

    core::Result<void> erase() override {
        GError* error = nullptr;
        // The returned flag only tells whether something was removed; erasing an item that is not
        // there counts as success.
        secret_password_clear_sync(cookieSchema(), nullptr, &error, "service",
                                   item_.service.c_str(), "account", item_.account.c_str(),
                                   nullptr);
        if (error) {
            return failure("remove", error);
        }
        return {};
    }

private:
    CredentialItem item_;
};

} // namespace

std::unique_ptr<engine::CredentialStore> makeLibsecretCredentialStore(CredentialItem item) {
    return std::make_unique<LibsecretCredentialStore>(std::move(item));
}

} // namespace zelk::facilities
