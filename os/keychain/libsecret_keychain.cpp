// The Secret Service store over libsecret.
//
// NOTE: a plain password lookup answers "nothing" both for an empty keyring and for a locked or
// missing one. Items are therefore searched with the locked ones included, and an empty answer
// is checked against the default collection, so that callers can tell "nobody signed in" from
// "cannot read the keyring".
#include "os/keychain/keychain.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace tavik::os::keychain {

namespace {

// Built once on first use, so each call hands out the same pointer. The attribute names must match
// the keys that attributes() fills in, and the null name ends the list. With SECRET_SCHEMA_NONE
// the schema name is stored with an item and matched in searches, so changing it would hide the
// items already saved.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.tavik.Keychain",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Cancels the calls made under it once `ms` have passed (a keyring can block on a prompt).
class Deadline {
public:
    // One timer covers all calls made with get(), so they share the budget: of 5000 ms, a connect
    // that took 3000 leaves 2000 for the search after it.
    explicit Deadline(int ms) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, ms] {
            std::unique_lock lock(mutex_);
            // The predicate is tested before waiting and after each wakeup, so a spurious wakeup
            // does not cancel, and a Deadline destroyed before this thread got here ends at once.
            // Only time running out with done_ still false gives false.
            if (!done_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            // The lock must be released before the join below: the watcher needs mutex_ to leave
            // wait_for, so joining while holding it would deadlock.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        // Joined before the unref, since the watcher may be inside g_cancellable_cancel at this
        // moment.
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // Borrowed: the pointer is good only while this Deadline lives.
    GCancellable* get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread watcher_;
};

// These deleters never see null, because unique_ptr skips the deleter for an empty pointer; a call
// that returned nothing can be wrapped as it is.
struct GObjectUnref {
    void operator()(void* o) const { g_object_unref(o); }
};
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;

bool bus_configured() {
    // Without an address GIO would try to autolaunch a bus through X11; never do that.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

// The message is copied into the result, so `e` stays with the caller and may be freed right
// after.
KeychainError error(KeychainError::Kind kind, std::string what, const GError* e = nullptr) {
    if (e && e->message) what += std::string(": ") + e->message;
    return KeychainError{kind, std::move(what)};
}

// The table is made without destroy functions and holds pointers into the strings of `a`, not
// copies, so the address must outlive it and stay unchanged meanwhile.
TablePtr attributes(const ItemAddress& a) {
    TablePtr t(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(a.service.c_str()));
    g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(a.account.c_str()));
    g_hash_table_insert(t.get(), const_cast<char*>("group"), const_cast<char*>(a.group.c_str()));
    return t;
}

// Every failure here is reported as unavailable, an expired deadline included. OPEN_SESSION sets
// up the session over which secrets are later transferred. libsecret shares one service proxy in
// the process, and ServicePtr drops just the reference taken here.
Result<ServicePtr> connect(GCancellable* cancellable) {
    if (!bus_configured()) return base::failure(error(KeychainError::Kind::unavailable, "no session bus"));
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw));
    ErrorPtr e(raw);
    if (!service) return base::failure(error(KeychainError::Kind::unavailable, "Secret Service unreachable", e.get()));
    return service;
}

// The default collection; fails as unavailable when there is none.
Result<CollectionPtr> default_collection(SecretService* service, GCancellable* cancellable) {
    GError* raw = nullptr;
    CollectionPtr c(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                     cancellable, &raw));
    ErrorPtr e(raw);
    // The error is tested first because the pointer is null in both cases: null with an error
    // means that the lookup failed, null without one that no collection has the default alias.
    if (e) return base::failure(error(KeychainError::Kind::failed, "default keyring lookup failed", e.get()));
    if (!c) return base::failure(error(KeychainError::Kind::unavailable, "no default keyring"));
    return c;
}

}  // namespace

LibsecretKeychain::LibsecretKeychain(int timeout_ms) : timeout_ms_(timeout_ms) {}

namespace {

// Asked of the bus itself, so that probing never starts a keyring daemon by D-Bus activation
// (one started that way cannot unlock the login keyring anyway).
bool secret_service_running(GCancellable* cancellable, int timeout_ms) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &raw);
    ErrorPtr e(raw);
    if (!bus) return false;
    // `raw` is still null here, as GLib demands of an error slot, because a bus was returned
    // above.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
        cancellable, &raw);
    e.reset(raw);
    g_object_unref(bus);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

// A locked default keyring still counts as answering, since only its existence is asked for. The
// Deadline spans all three steps, so together they get timeout_ms, not three times that.
bool LibsecretKeychain::service_answers(int timeout_ms) {
    if (!bus_configured()) return false;
    Deadline deadline(timeout_ms);
    // Must come before connect(), which could itself make the bus start the daemon.
    if (!secret_service_running(deadline.get(), timeout_ms)) return false;
    auto service = connect(deadline.get());
    if (!service.ok()) return false;
    return default_collection(service->get(), deadline.get()).ok();
}

// Drops the proxy libsecret caches for the process, so that the next connect() builds a new one.
void LibsecretKeychain::forget_connection() { secret_service_disconnect(); }

// An unlocked match wins over everything else, then a locked match is reported as locked, and only
// then does the state of the default keyring decide between "no item" and an error.
Result<std::optional<std::string>> LibsecretKeychain::load(const ItemAddress& address) {
    Deadline deadline(timeout_ms_);
    auto service = TAVIK_TRY(connect(deadline.get()));
    auto attrs = attributes(address);
    GError* raw = nullptr;
    // SECRET_SEARCH_UNLOCK is left out on purpose: locked items come back marked as such and no
    // prompt is raised.
    GList* items = secret_service_search_sync(
        service.get(), schema(), attrs.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), deadline.get(), &raw);
    ErrorPtr e(raw);
    if (e) return base::failure(error(KeychainError::Kind::failed, "keyring search failed", e.get()));

    std::optional<std::string> found;
    bool saw_locked = false;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        // The search goes on past a locked item, as a later match in another, unlocked keyring can
        // still supply the secret.
        if (secret_item_get_locked(item)) {
            saw_locked = true;
            continue;
        }
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize size = 0;
            const gchar* bytes = secret_value_get(value, &size);
            // Copied by length, so zero bytes inside the secret survive, and copied before the
            // value is released. With several readable matches the first one is kept.
            if (!found) found = std::string(bytes, size);
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    // Tested before saw_locked: with one locked and one unlocked match, the caller gets the
    // unlocked secret and no error.
    if (found) return found;
    if (saw_locked) return base::failure(error(KeychainError::Kind::locked, "the keyring holding the item is locked"));

    // Nothing found: only an unlocked default keyring makes that a real "no item".
    auto collection = TAVIK_TRY(default_collection(service.get(), deadline.get()));
    if (secret_collection_get_locked(collection.get()))
        return base::failure(error(KeychainError::Kind::locked, "the default keyring is locked"));
    // Success holding no value: the keyring was readable and has no such item.
    return std::optional<std::string>();
}

Result<void> LibsecretKeychain::save(const ItemAddress& address, std::string_view secret) {
    Deadline deadline(timeout_ms_);
    auto service = TAVIK_TRY(connect(deadline.get()));
    auto collection = TAVIK_TRY(default_collection(service.get(), deadline.get()));
    // Storing into a locked keyring would raise an unlock prompt; report it instead.
    if (secret_collection_get_locked(collection.get()))
        return base::failure(error(KeychainError::Kind::locked, "the default keyring is locked"));
    auto attrs = attributes(address);
    // The length is passed explicitly because a string_view need not end in a zero byte. libsecret
    // keeps its own copy, released below once the synchronous call is over.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = address.service;
    GError* raw = nullptr;
    // REPLACE overwrites an item with equal attributes; without it a second save for the same
    // address would add a second item.
    SecretItem* item = secret_item_create_sync(collection.get(), schema(), attrs.get(), label.c_str(), value,
                                               SECRET_ITEM_CREATE_REPLACE, deadline.get(), &raw);
    secret_value_unref(value);
    ErrorPtr e(raw);
    if (item) g_object_unref(item);
    if (e || !item) return base::failure(error(KeychainError::Kind::failed, "keyring store failed", e.get()));
    return {};
}

// Deletes every unlocked match and does not stop at a failure. The last failure is the one
// returned: if the first match is locked, the second is deleted and the third cannot be, the
// result is `failed` and the second is gone all the same. No match at all is a success.
Result<void> LibsecretKeychain::remove(const ItemAddress& address) {
    Deadline deadline(timeout_ms_);
    auto service = TAVIK_TRY(connect(deadline.get()));
    auto attrs = attributes(address);
    GError* raw = nullptr;
    // Secrets are not loaded, as deleting needs only the items themselves.
    GList* items = secret_service_search_sync(service.get(), schema(), attrs.get(), SECRET_SEARCH_ALL,
                                              deadline.get(), &raw);
    ErrorPtr e(raw);
    if (e) return base::failure(error(KeychainError::Kind::failed, "keyring search failed", e.get()));
    Result<void> result;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            // Deleting a locked item would prompt for the keyring password.
            result = base::failure(error(KeychainError::Kind::locked, "the keyring holding the item is locked"));
            continue;
        }
        GError* del_raw = nullptr;
        if (!secret_item_delete_sync(item, deadline.get(), &del_raw)) {
            ErrorPtr del(del_raw);
            result = base::failure(error(KeychainError::Kind::failed, "keyring delete failed", del.get()));
        }
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

}  // namespace tavik::os::keychain
