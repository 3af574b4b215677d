#include "zelk/facilities/credential_store_system.hpp"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

namespace zelk::facilities {

namespace {

// Owns one Core Foundation reference.
template <typename T> class CfRef {
public:
    explicit CfRef(T ref = nullptr) : ref_(ref) {}
    ~CfRef() {
        if (ref_) {
            CFRelease(ref_);
        }
    }
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    T get() const { return ref_; }
    T* out() { return &ref_; }

private:
    T ref_;
};

CfRef<CFStringRef> cfString(const std::string& text) {
    return CfRef<CFStringRef>(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::string describe(OSStatus status) {
    std::string text = "OSStatus " + std::to_string(status);
    CfRef<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
    if (message.get()) {
        char buffer[512];
        if (CFStringGetCString(message.get(), buffer, sizeof buffer, kCFStringEncodingUTF8)) {
            text = std::string(buffer) + " (" + text + ")";
        }
    }
    return text;
}

core::Error failure(const char* operation, OSStatus status) {
    return core::Error{std::string("cannot ") + operation +
                       " the Cursor cookie in the Keychain: " + describe(status)};
}

class KeychainCredentialStore final : public engine::CredentialStore {
public:
    explicit KeychainCredentialStore(CredentialItem item)
        : item_(std::move(item)), service_(cfString(item_.service)),
          account_(cfString(item_.account)), label_(cfString(item_.label)) {}

    core::Result<std::optional<std::string>> read() override {
        CfRef<CFMutableDictionaryRef> query(baseQuery());
        if (!query.get()) {
            return core::Error{"cannot read the Cursor cookie in the Keychain: out of memory"};
        }
        CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
        CfRef<CFTypeRef> result;
        OSStatus status = SecItemCopyMatching(query.get(), result.out());
        if (status == errSecItemNotFound) {
            return std::optional<std::string>();
        }
        if (status != errSecSuccess) {
            return failure("read", status);
        }
        if (!result.get() || CFGetTypeID(result.get()) != CFDataGetTypeID()) {
            return core::Error{"cannot read the Cursor cookie in the Keychain: the item holds "
                               "no data"};
        }
        auto data = static_cast<CFDataRef>(result.get());
        std::string value(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                          static_cast<std::size_t>(CFDataGetLength(data)));
        return std::optional<std::string>(std::move(value));
    }

    core::Result<void> write(std::string_view secret) override {
        CfRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                           reinterpret_cast<const UInt8*>(secret.data()),
                                           static_cast<CFIndex>(secret.size())));
        CfRef<CFMutableDictionaryRef> query(baseQuery());
        CfRef<CFMutableDictionaryRef> update(
            CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                      &kCFTypeDictionaryValueCallBacks));
        if (!data.get() || !query.get() || !update.get()) {
            return core::Error{"cannot store the Cursor cookie in the Keychain: out of memory"};
        }
        CFDictionarySetValue(update.get(), kSecValueData, data.get());
        OSStatus status = SecItemUpdate(query.get(), update.get());
        if (status == errSecItemNotFound) {
            CFDictionarySetValue(query.get(), kSecValueData, data.get());
            if (label_.get()) {
                CFDictionarySetValue(query.get(), kSecAttrLabel, label_.get());
            }
            // No kSecAttrAccessible: Apple documents the accessibility classes for the
            // data-protection keychain only, which needs an entitlement a self-built copy
            // lacks. The item lives in the file-based login keychain, which is never synced
            // to other devices.
            status = SecItemAdd(query.get(), nullptr);
        }
        if (status != errSecSuccess) {
            return failure("store", status);
        }
        return {};
    }

    core::Result<void> erase() override {
        CfRef<CFMutableDictionaryRef> query(baseQuery());
        if (!query.get()) {
            return core::Error{"cannot remove the Cursor cookie from the Keychain: out of memory"};
        }
        OSStatus status = SecItemDelete(query.get());
        if (status != errSecSuccess && status != errSecItemNotFound) {
            return failure("remove", status);
        }
        return {};
    }

private:
    // The caller owns the dictionary.
    CFMutableDictionaryRef baseQuery() const {
        if (!service_.get() || !account_.get()) {
            return nullptr;
        }
        CFMutableDictionaryRef query =
            CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                      &kCFTypeDictionaryValueCallBacks);
        if (!query) {
            return nullptr;
        }
        CFDictionarySetValue(query, kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(query, kSecAttrService, service_.get());
        CFDictionarySetValue(query, kSecAttrAccount, account_.get());
        return query;
    }

    CredentialItem item_;
    CfRef<CFStringRef> service_;
    CfRef<CFStringRef> account_;
    CfRef<CFStringRef> label_;
};

} // namespace

std::unique_ptr<engine::CredentialStore> makeKeychainCredentialStore(CredentialItem item) {
    return std::make_unique<KeychainCredentialStore>(std::move(item));
}

} // namespace zelk::facilities
