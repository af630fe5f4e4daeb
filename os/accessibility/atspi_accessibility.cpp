#include "os/accessibility/atspi_accessibility.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "os/accessibility/focus_walk.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/thread_name.h"
#include "os/keys/x11_key_source.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace tavik::os::accessibility {

namespace {
constexpr std::int64_t kSlackMs = 50;  // a queue hop on top of the calls themselves
}  // namespace

// A reference to a GObject that follows copies. Outside the anonymous namespace because the
// focus listener, a member type of the class, holds one.
namespace atspi_detail {
class Ref {
public:
    Ref() = default;
    explicit Ref(AtspiAccessible* adopted) : p_(adopted) {}
    Ref(const Ref& o) : p_(o.p_ ? static_cast<AtspiAccessible*>(g_object_ref(o.p_)) : nullptr) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) g_object_unref(p_);
    }
    AtspiAccessible* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    AtspiAccessible* p_ = nullptr;
};
}  // namespace atspi_detail

namespace {
using atspi_detail::Ref;

bool hasState(AtspiAccessible* node, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    if (!set) return false;
    bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

pid_t processOf(AtspiAccessible* node) {
    GError* error = nullptr;
    guint pid = atspi_accessible_get_process_id(node, &error);
    if (error) {
        g_error_free(error);
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// libatspi listens to every state, children and property change on the bus to keep its cache of
// other programs' elements true, and keeps every element such an event names for as long as its
// program runs: on a desktop, thousands over a day, our own windows' among them. Only focus
// changes matter here (the listener's own rule), so those rules go. What libatspi still caches
// (states and children that programs hand over when they join) is no longer kept true, so every
// question that depends on them clears the element's cache first.
void listenToFocusOnly() {
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus) return;
    for (const char* member : {"ChildrenChanged", "PropertyChange", "StateChanged"}) {
        const std::string rule =
            std::string("type='signal',interface='org.a11y.atspi.Event.Object',member='") + member + "'";
        dbus_bus_remove_match(bus, rule.c_str(), nullptr);  // no error asked for: does not block
    }
}

// How a program's bridge reads the length argument of an insertion. Qt's bridge and Java's ATK
// wrapper take it in UTF-16 units (Java puts its caret that far past the insertion point, and
// hands the text to the JVM as modified UTF-8, which has no 4-byte sequences); every ATK bridge
// else takes bytes or ignores it. The unit of a field's offsets is not decided here: the writes
// are judged by what the field's own character count says.
enum class Bridge : std::uint8_t { atk, qt, java };

Bridge bridgeOf(AtspiAccessible* node) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_toolkit_name(node, &error);
    if (error) g_clear_error(&error);
    if (!name) {
        // Some bridges answer the application's properties only on the application itself.
        if (AtspiAccessible* app = atspi_accessible_get_application(node, nullptr)) {
            name = atspi_accessible_get_toolkit_name(app, &error);
            if (error) g_clear_error(&error);
            g_object_unref(app);
        }
    }
    Bridge bridge = Bridge::atk;
    if (name && g_ascii_strncasecmp(name, "qt", 2) == 0) bridge = Bridge::qt;
    if (name && g_ascii_strcasecmp(name, "J2SE-access-bridge") == 0) bridge = Bridge::java;
    g_free(name);
    return bridge;
}

bool outsideBmp(const std::string& text) {
    return base::utf16_length(text) != base::scalar_count(text);
}

struct Tree {
    std::optional<NodeStates> states(const Ref& node) {
        AtspiStateSet* set = atspi_accessible_get_state_set(node.get());
        if (!set) return std::nullopt;
        NodeStates s{atspi_state_set_contains(set, ATSPI_STATE_FOCUSED) != 0,
                     atspi_state_set_contains(set, ATSPI_STATE_SHOWING) != 0,
                     atspi_state_set_contains(set, ATSPI_STATE_MANAGES_DESCENDANTS) != 0};
        g_object_unref(set);
        return s;
    }
    int childCount(const Ref& node) {
        GError* error = nullptr;
        int n = atspi_accessible_get_child_count(node.get(), &error);
        if (error) {
            g_error_free(error);
            return 0;
        }
        return n;
    }
    std::optional<Ref> child(const Ref& node, int index) {
        GError* error = nullptr;
        AtspiAccessible* c = atspi_accessible_get_child_at_index(node.get(), index, &error);
        if (error) g_error_free(error);
        if (!c) return std::nullopt;
        return Ref(c);
    }
};

}  // namespace

// libatspi keeps process-wide state and is not thread-safe, and it puts its connection to each
// program that offers one of its own (GTK programs do, Qt's bridge does not) on GLib's default
// main context, whatever context it was given. So the one thread that runs libatspi runs that
// context, and owns it for its whole life: nothing else may iterate it (prepareProcess keeps Qt's
// event dispatcher off it). One thread per process, shared by every AtspiAccessibility alive.
struct AtspiAccessibility::Thread : std::enable_shared_from_this<Thread> {
    GMainContext* context = nullptr;  // the default context once owned; else one of its own
    bool owner = false;
    GMainLoop* loop = nullptr;
    std::thread thread;
    std::promise<void> decided;       // kept once `context` is set
    std::shared_future<void> decidedFuture = decided.get_future().share();
    bool ready = false;               // atspi_init succeeded (set before the loop runs)
    std::promise<void> started;       // kept once `ready` is known
    std::shared_future<void> startedFuture = started.get_future().share();
    std::promise<void> ended;         // kept once the default context is let go
    std::shared_future<void> endedFuture = ended.get_future().share();

    // Queues `job` on the thread; it never runs on the caller's (GLib's own invoke would run it
    // on a caller that can take the context).
    void invoke(std::function<void()> job) {
        decidedFuture.wait();
        auto* boxed = new std::function<void()>(std::move(job));
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    // Runs `job` there and waits at most `waitMs` for its answer; none when it did not come.
    // An answer may hold libatspi objects, which only this thread may let go of. Taken in time,
    // it is moved out to the caller (who hands it back here to drop); not taken, the future goes
    // back to the thread, queued behind the job: whichever of the two lets go of the answer last,
    // the job's promise or that future, does so here, even when the job ends in the instant
    // after the wait gave up.
    template <class T>
    std::optional<T> call(std::function<T()> job, std::int64_t waitMs) {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        invoke([self = shared_from_this(), promise, job = std::move(job)] {
            if (!self->ready) return;  // the promise breaks: answered as none
            promise->set_value(job());
        });
        if (future.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) {
            invoke([late = std::make_shared<std::future<T>>(std::move(future))] {});
            return std::nullopt;
        }
        try {
            return future.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }

    void run(const std::shared_future<void>& previousEnded) {
        dispatch::ThreadName::set_current("TavikKey.a11y");
        // The thread before this one (let go with its last instance) still owns the default
        // context, and may still be in libatspi, until it has ended.
        if (previousEnded.valid()) previousEnded.wait();
        GMainContext* main = g_main_context_default();
        owner = g_main_context_acquire(main);
        // Another thread runs the default context: libatspi would run there too, so it does not
        // start at all (every question answers none, writes go by paste).
        context = owner ? g_main_context_ref(main) : g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        decided.set_value();
        ready = owner && atspi_init() <= 1;  // 1: already initialised in this process
        if (ready) {
            atspi_set_timeout(static_cast<int>(kCallTimeoutMs), static_cast<int>(kCallTimeoutMs));
            listenToFocusOnly();
        }
        started.set_value();
        g_main_loop_run(loop);
        if (owner) g_main_context_release(main);
        ended.set_value();
    }

    ~Thread() {
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }
};

// The shared thread's life: started by the first AtspiAccessibility, told to end with the last.
// Nothing waits for it to end: it may be waiting for the accessibility bus (its launcher at the
// connection, a program's answer), and at a quit the process ends without it. The thread holds
// its own state, and the next one starts once it has ended.
struct AtspiAccessibility::Runner {
    std::shared_ptr<Thread> thread = std::make_shared<Thread>();
    explicit Runner(std::shared_future<void> previousEnded) {
        thread->thread = std::thread([t = thread, previousEnded] { t->run(previousEnded); });
    }
    ~Runner() {
        thread->invoke([t = thread.get()] { g_main_loop_quit(t->loop); });
        thread->thread.detach();
    }
    static std::shared_ptr<Runner> shared() {
        static std::mutex mutex;
        static std::weak_ptr<Runner> current;
        static std::shared_future<void> lastEnded;
        std::lock_guard lock(mutex);
        auto r = current.lock();
        if (!r) {
            r = std::make_shared<Runner>(lastEnded);
            current = r;
            lastEnded = r->thread->endedFuture;
        }
        return r;
    }
};

// One instance's focus listener and its cache: the last element that reported gaining the focus.
// Touched on the thread only.
struct AtspiAccessibility::Focus {
    AtspiEventListener* listener = nullptr;
    Ref focused;

    static void onFocus(AtspiEvent* event, void* data) {
        auto* self = static_cast<Focus*>(data);
        if (event->detail1 == 1 && event->source) self->focused = Ref(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
    void listen() {
        listener = atspi_event_listener_new(&Focus::onFocus, this, nullptr);
        GError* error = nullptr;
        atspi_event_listener_register(listener, "object:state-changed:focused", &error);
        if (error) g_error_free(error);
    }
    void stop() {
        focused = Ref();
        if (!listener) return;
        atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
        g_object_unref(listener);
        listener = nullptr;
    }
};

namespace {

class AtspiElement final : public ElementRef {
public:
    AtspiElement(Ref ref, Bridge bridge, std::weak_ptr<AtspiAccessibility::Thread> thread)
        : ref(std::move(ref)), bridge(bridge), thread(std::move(thread)) {}
    ~AtspiElement() override {
        // The last reference goes on the thread that owns libatspi.
        if (auto t = thread.lock()) {
            auto* moved = new Ref(std::move(ref));
            t->invoke([moved] { delete moved; });
        } else {
            (void)new Ref(std::move(ref));  // libatspi is gone with its thread: nothing safe to call
        }
    }
    Ref ref;
    Bridge bridge;
    std::weak_ptr<AtspiAccessibility::Thread> thread;
};

const AtspiElement* elementOf(const Element& element) {
    return dynamic_cast<const AtspiElement*>(element.get());
}

const Ref* refOf(const Element& element) {
    auto* e = elementOf(element);
    return e ? &e->ref : nullptr;
}

GDBusConnection* sessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    return bus;
}

}  // namespace

void AtspiAccessibility::prepareProcess() {
    ::setenv("QT_NO_GLIB", "1", 1);
}

AtspiAccessibility::AtspiAccessibility() : AtspiAccessibility(Options{}) {}

AtspiAccessibility::AtspiAccessibility(Options options)
    : options_(std::move(options)), runner_(Runner::shared()), thread_(runner_->thread), focus_(std::make_shared<Focus>()) {
    // Connecting to the accessibility bus (which may have to be started first) goes on without
    // the caller: jobs queue on the thread's context and run once it is connected.
    thread_->invoke([t = thread_, f = focus_] {
        if (t->ready) f->listen();
    });
}

AtspiAccessibility::~AtspiAccessibility() {
    thread_->invoke([f = focus_] { f->stop(); });
}

namespace {

// No answer in time, as opposed to an answer that is an error (no accessibility bus at all).
bool silence(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

}  // namespace

std::optional<bool> AtspiAccessibility::accessibilityEnabled(std::int64_t waitMs) {
    GDBusConnection* bus = sessionBus();
    if (!bus) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(std::max<std::int64_t>(waitMs, 1)), nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        const bool unanswered = error && silence(error);
        if (error) g_error_free(error);
        if (unanswered) return std::nullopt;
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool on = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return on;
}

bool AtspiAccessibility::trusted() { return trust(kCallTimeoutMs).value_or(true); }

std::optional<bool> AtspiAccessibility::trust(std::int64_t waitMs) {
    auto& clock = dispatch::system_clock();
    const std::int64_t deadline = clock.monotonic_ms() + waitMs;
    // Connecting to the accessibility bus asks its launcher for the address first, and libatspi
    // gives a launcher that does not answer libdbus's 25 s: not known until it is through.
    if (thread_->startedFuture.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready)
        return std::nullopt;
    if (!thread_->ready) return false;
    // A display that did not answer in time says nothing, as a silent switch does: not known.
    if (auto why = keys::x11Untrusted(options_.display)) return *why == keys::kNoAnswer ? std::nullopt : std::optional(false);
    return accessibilityEnabled(deadline - clock.monotonic_ms());
}

bool AtspiAccessibility::enableAccessibility() {
    GDBusConnection* bus = sessionBus();
    if (!bus) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kCallTimeoutMs), nullptr, &error);
    g_object_unref(bus);
    if (error) g_error_free(error);
    if (reply) g_variant_unref(reply);
    return accessibilityEnabled(kCallTimeoutMs).value_or(false);
}

std::optional<Element> AtspiAccessibility::focusedElement(pid_t pid) {
    auto& clock = dispatch::system_clock();
    std::int64_t deadline = clock.monotonic_ms() + kFocusDeadlineMs;
    struct Found {
        Ref node;
        Bridge bridge = Bridge::atk;
    };
    auto found = thread_->call<std::optional<Found>>(
        [f = focus_, pid, deadline, &clock]() -> std::optional<Found> {
            if (f->focused && processOf(f->focused.get()) == pid) {
                // Ask the application, not libatspi's cache: it may have moved on, or hung.
                atspi_accessible_clear_cache(f->focused.get());
                if (hasState(f->focused.get(), ATSPI_STATE_FOCUSED)) return Found{f->focused, bridgeOf(f->focused.get())};
            }
            Ref desktop(atspi_get_desktop(0));
            Tree tree;
            Ref app;
            int apps = tree.childCount(desktop);
            for (int i = 0; i < apps && !app && clock.monotonic_ms() < deadline; ++i) {
                auto a = tree.child(desktop, i);
                if (a && processOf(a->get()) == pid) app = *a;
            }
            if (!app) return std::nullopt;
            // What the application handed over when it joined is stale by now.
            atspi_accessible_clear_cache(app.get());
            auto r = walkForFocus(tree, app, clock, WalkLimits{deadline, kWalkNodeLimit});
            if (!r.node) return std::nullopt;
            return Found{*r.node, bridgeOf(r.node->get())};
        },
        kFocusDeadlineMs);
    if (!found || !*found) return std::nullopt;
    // Made here, on the caller's side, so the element is dropped on libatspi's thread.
    return std::make_shared<AtspiElement>(std::move((*found)->node), (*found)->bridge, thread_);
}

bool AtspiAccessibility::isSecure(const Element& element) {
    const Ref* ref = refOf(element);
    if (!ref) return false;
    AtspiAccessible* node = ref->get();
    return thread_->call<bool>(
               [node] {
                   GError* error = nullptr;
                   AtspiRole role = atspi_accessible_get_role(node, &error);
                   if (error) {
                       g_error_free(error);
                       return false;
                   }
                   return role == ATSPI_ROLE_PASSWORD_TEXT;
               },
               kCallTimeoutMs + kSlackMs)
        .value_or(false);
}

bool AtspiAccessibility::isEditable(const Element& element) {
    const Ref* ref = refOf(element);
    if (!ref) return false;
    AtspiAccessible* node = ref->get();
    return thread_->call<bool>(
               [node] {
                   AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(node);
                   if (!editable) return false;
                   g_object_unref(editable);
                   atspi_accessible_clear_cache(node);
                   return hasState(node, ATSPI_STATE_EDITABLE);
               },
               2 * kCallTimeoutMs + kSlackMs)
        .value_or(false);
}

std::optional<TextRange> AtspiAccessibility::selectedRange(const Element& element) {
    const Ref* ref = refOf(element);
    if (!ref) return std::nullopt;
    AtspiAccessible* node = ref->get();
    auto r = thread_->call<std::optional<TextRange>>(
        [node]() -> std::optional<TextRange> {
            AtspiText* text = atspi_accessible_get_text_iface(node);
            if (!text) return std::nullopt;
            GError* error = nullptr;
            // A field with nothing selected may still answer a selection: Java's wrapper answers
            // (0, 0) wherever the caret is. Only a selection the field counts, and that holds
            // text, is one; otherwise the insertion point is the caret.
            int count = atspi_text_get_n_selections(text, &error);
            if (error) {
                g_clear_error(&error);
                count = -1;  // not told: the selection itself decides
            }
            std::optional<TextRange> range;
            if (count != 0) {
                AtspiRange* selection = atspi_text_get_selection(text, 0, &error);
                if (selection && !error && selection->end_offset > selection->start_offset) {
                    range = TextRange{selection->start_offset, selection->end_offset - selection->start_offset};
                }
                g_free(selection);
                if (error) g_clear_error(&error);
            }
            if (!range) {
                int caret = atspi_text_get_caret_offset(text, &error);
                if (!error && caret >= 0) range = TextRange{caret, 0};
                if (error) g_error_free(error);
            }
            g_object_unref(text);
            return range;
        },
        3 * kCallTimeoutMs + kSlackMs);
    return r ? *r : std::nullopt;
}

std::optional<std::string> AtspiAccessibility::text(const Element& element, TextRange range) {
    const Ref* ref = refOf(element);
    if (!ref) return std::nullopt;
    AtspiAccessible* node = ref->get();
    auto r = thread_->call<std::optional<std::string>>(
        [node, range]() -> std::optional<std::string> {
            AtspiText* text = atspi_accessible_get_text_iface(node);
            if (!text) return std::nullopt;
            GError* error = nullptr;
            gchar* s = atspi_text_get_text(text, static_cast<int>(range.location),
                                           static_cast<int>(range.location + range.length), &error);
            g_object_unref(text);
            std::optional<std::string> out;
            if (s && !error) out = std::string(s);
            g_free(s);
            if (error) g_error_free(error);
            return out;
        },
        kCallTimeoutMs + kSlackMs);
    return r ? *r : std::nullopt;
}

bool AtspiAccessibility::replace(const Element& element, std::optional<TextRange> range, const std::string& text) {
    const AtspiElement* e = elementOf(element);
    if (!e) return false;
    AtspiAccessible* node = e->ref.get();
    // Java's wrapper would garble a character outside the BMP and cut what follows it: such a
    // text goes by paste, before anything in the field is touched.
    if (e->bridge == Bridge::java && outsideBmp(text)) return false;
    // The length in the unit the program reads it in: one short cuts the text, one too long
    // makes Qt's bridge pad it with whatever follows and moves Java's caret past the text.
    const auto length =
        static_cast<int>(e->bridge == Bridge::atk ? text.size() : base::utf16_length(text));
    return thread_->call<bool>(
               [node, range, text, length] {
                   AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(node);
                   if (!editable) return false;
                   GError* error = nullptr;
                   int at = 0;
                   bool ok = true;
                   if (range) {
                       at = static_cast<int>(range->location);
                       if (range->length > 0)
                           ok = atspi_editable_text_delete_text(editable, at,
                                                                static_cast<int>(range->location + range->length), &error);
                   } else if (AtspiText* t = atspi_accessible_get_text_iface(node)) {
                       at = atspi_text_get_caret_offset(t, &error);
                       g_object_unref(t);
                       ok = !error && at >= 0;
                   }
                   if (error) g_clear_error(&error);
                   if (ok && !text.empty()) {
                       ok = atspi_editable_text_insert_text(editable, at, text.c_str(), length, &error);
                       if (error) g_clear_error(&error);
                   }
                   g_object_unref(editable);
                   return ok;
               },
               2 * kCallTimeoutMs + kSlackMs)
        .value_or(false);
}

std::int64_t AtspiAccessibility::length(const Element& element, const std::string& text) {
    const AtspiElement* e = elementOf(element);
    if (e && e->bridge != Bridge::atk) return static_cast<std::int64_t>(base::utf16_length(text));
    return static_cast<std::int64_t>(base::scalar_count(text));
}

std::optional<std::int64_t> AtspiAccessibility::characterCount(const Element& element) {
    const Ref* ref = refOf(element);
    if (!ref) return std::nullopt;
    AtspiAccessible* node = ref->get();
    auto r = thread_->call<std::optional<std::int64_t>>(
        [node]() -> std::optional<std::int64_t> {
            AtspiText* text = atspi_accessible_get_text_iface(node);
            if (!text) return std::nullopt;
            GError* error = nullptr;
            int count = atspi_text_get_character_count(text, &error);
            g_object_unref(text);
            if (error) {
                g_error_free(error);
                return std::nullopt;
            }
            return count;
        },
        kCallTimeoutMs + kSlackMs);
    return r ? *r : std::nullopt;
}

bool AtspiAccessibility::setCaret(const Element& element, std::int64_t offset) {
    const Ref* ref = refOf(element);
    if (!ref) return false;
    AtspiAccessible* node = ref->get();
    return thread_->call<bool>(
               [node, offset] {
                   AtspiText* text = atspi_accessible_get_text_iface(node);
                   if (!text) return false;
                   GError* error = nullptr;
                   bool ok = atspi_text_set_caret_offset(text, static_cast<int>(offset), &error);
                   g_object_unref(text);
                   if (error) {
                       g_error_free(error);
                       return false;
                   }
                   return ok;
               },
               kCallTimeoutMs + kSlackMs)
        .value_or(false);
}

bool AtspiAccessibility::select(const Element& element, TextRange range) {
    if (range.length <= 0) return setCaret(element, range.location);
    const Ref* ref = refOf(element);
    if (!ref) return false;
    AtspiAccessible* node = ref->get();
    return thread_->call<bool>(
               [node, range] {
                   AtspiText* text = atspi_accessible_get_text_iface(node);
                   if (!text) return false;
                   GError* error = nullptr;
                   const int start = static_cast<int>(range.location);
                   const int end = static_cast<int>(range.location + range.length);
                   // A field with no selection has none to change: it is added.
                   int count = atspi_text_get_n_selections(text, &error);
                   if (error) g_clear_error(&error);
                   bool ok = count > 0 ? atspi_text_set_selection(text, 0, start, end, &error)
                                       : atspi_text_add_selection(text, start, end, &error);
                   if (error) {
                       g_clear_error(&error);
                       ok = false;
                   }
                   g_object_unref(text);
                   return ok;
               },
               2 * kCallTimeoutMs + kSlackMs)
        .value_or(false);
}

bool AtspiAccessibility::desktopReduceMotion() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return false;
    bool has = g_settings_schema_has_key(schema, "enable-animations");
    g_settings_schema_unref(schema);
    if (!has) return false;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    bool animations = g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
    return !animations;
}

}  // namespace tavik::os::accessibility
