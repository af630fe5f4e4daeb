// Labels through xkbcommon: the level-0 keysym of each key in the chosen group, as UTF-8.
#include "os/keys/key_layout.h"

#include "base/utf8.h"
#include "os/keys/key_table.h"

#include <linux/input-event-codes.h>
#include <unicode/ustring.h>
#include <xkbcommon/xkbcommon.h>

#include <mutex>

namespace tavik::os::keys {
namespace {

// These are physical positions, not characters: KEY_Q is the key that types "a" on AZERTY.
// ascii_capable stops at the first one that fails, so their order does not matter.
constexpr int kLetterKeys[] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O,
                               KEY_P, KEY_A, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K,
                               KEY_L, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M};

// evdev codes become X keycodes by adding 8, so KEY_E (18) is looked up as 26.
xkb_keysym_t level0_sym(xkb_keymap* keymap, std::uint32_t evdev, xkb_layout_index_t group) {
    xkb_keycode_t keycode = evdev + x11_keycode_offset;
    // A key with fewer groups than the keymap (keypad, function keys) wraps, as the server does.
    xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap, keycode);
    // Zero groups means the keymap has nothing on this key. Returning here also keeps the modulo
    // below from dividing by zero.
    if (groups == 0) return XKB_KEY_NoSymbol;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap, keycode, group % groups, 0, &syms);
    // A level may hold several keysyms; only the first is used for the label.
    return n >= 1 ? syms[0] : XKB_KEY_NoSymbol;
}

// ASCII-capable: every letter key gives a printable ASCII character (AZERTY and Dvorak do, with
// punctuation on some letter keys; Cyrillic or Greek groups do not).
bool ascii_capable(xkb_keymap* keymap, xkb_layout_index_t group) {
    for (int key : kLetterKeys) {
        std::uint32_t c = xkb_keysym_to_utf32(level0_sym(keymap, static_cast<std::uint32_t>(key), group));
        // A key without a symbol converts to 0 and fails the lower bound, as does a space (0x20).
        // One failing letter key rules out the whole group: Cyrillic й is 0x439, above 0x7E.
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// Goes UTF-8 to UTF-16, upper-cases there, and goes back, because ICU's full case mapping works on
// UTF-16 and may change the length. If a step fails, the text comes back in its original case. For
// "ö" (2 bytes) the buffers are 8 units, 7 units and 7 bytes, and the result is "Ö", 2 bytes.
std::string upper_case(std::string_view text) {
    // UTF-16 never needs more units than UTF-8 needs bytes, so this always has room.
    std::u16string wide(text.size() * 2 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::string(text);
    // One unit can grow to as many as three in upper case; "ß" becomes "SS".
    std::u16string upper(static_cast<std::size_t>(n) * 3 + 4, u'\0');
    int32_t m = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(), n, "", &status);
    if (U_FAILURE(status)) return std::string(text);
    // A UTF-16 unit takes at most three bytes in UTF-8.
    std::string out(static_cast<std::size_t>(m) * 3 + 4, '\0');
    int32_t k = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &k, upper.data(), m, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(k));
    return out;
}

std::optional<std::string> label_of(xkb_keymap* keymap, std::uint32_t evdev, xkb_layout_index_t group) {
    xkb_keysym_t sym = level0_sym(keymap, evdev, group);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    // Answers 0 for keysyms without a character and then leaves the buffer as it was.
    char buffer[8] = {};
    if (xkb_keysym_to_utf8(sym, buffer, sizeof buffer) <= 0) return std::nullopt;
    // The view points into the local buffer, so it must be turned into an owned string before
    // returning; upper_case does that.
    std::string_view text = base::trim_white_space(buffer);
    if (text.empty()) return std::nullopt;
    return upper_case(text);
}

struct Installed {
    std::mutex mutex;
    std::shared_ptr<const KeyLayout> layout;
};

// A function-local static is constructed on first use, and thread-safely, so callers need not care
// about static initialisation order.
Installed& installed() {
    static Installed s;
    return s;
}

}  // namespace

base::Result<std::shared_ptr<const KeyLayout>, KeyLayoutError> KeyLayout::from_names(const KeymapNames& names) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    if (!context) return base::failure(KeyLayoutError{"xkbcommon: no context"});
    // The struct only borrows the strings; `names` outlives the compile call that reads them.
    xkb_rule_names rmlvo{names.rules.c_str(), names.model.c_str(), names.layout.c_str(), names.variant.c_str(),
                         names.options.c_str()};
    // Declared after the context, so it is released before it.
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    if (!keymap) {
        return base::failure(KeyLayoutError{"xkbcommon: no keymap for layout \"" + names.layout + "\""});
    }
    return from_keymap(keymap.get());
}

std::shared_ptr<const KeyLayout> KeyLayout::from_keymap(xkb_keymap* keymap) {
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<KeyLayout> layout(new KeyLayout());
    // A null keymap gives a layout without labels or ASCII group, not a null pointer.
    if (!keymap) return layout;
    xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t g = 0; g < groups; ++g) {
        // The first match wins: for "ru,us" group 0 fails on its Cyrillic letters and group 1 is
        // taken.
        if (ascii_capable(keymap, g)) {
            layout->ascii_group_ = g;
            break;
        }
    }
    if (!layout->ascii_group_) return layout;
    for (const auto& row : key_table()) {
        // The macOS code is the index, so it must stay below the array's 128 entries. Codes
        // without a row keep their empty label.
        layout->labels_[row.mac] = label_of(keymap, row.evdev, *layout->ascii_group_);
    }
    return layout;
}

std::optional<std::string> KeyLayout::label(std::uint16_t mac_key_code) const {
    if (mac_key_code >= labels_.size()) return std::nullopt;
    return labels_[mac_key_code];
}

void install_key_layout(std::shared_ptr<const KeyLayout> layout) {
    std::lock_guard lock(installed().mutex);
    // Readers that already took the previous layout keep it alive through their own shared_ptr.
    installed().layout = std::move(layout);
}

std::shared_ptr<const KeyLayout> installed_key_layout() {
    std::lock_guard lock(installed().mutex);
    return installed().layout;
}

bool install_built_in_key_layout() {
    // The keymap is compiled before the lock is taken, so readers do not wait for it.
    auto us = KeyLayout::from_names({});
    if (!us.ok()) return false;
    std::lock_guard lock(installed().mutex);
    // The check and the store share one lock. A layout installed while the US one was being
    // compiled is therefore seen here and kept.
    if (installed().layout) return false;
    installed().layout = std::move(us).value();
    return true;
}

}  // namespace tavik::os::keys
