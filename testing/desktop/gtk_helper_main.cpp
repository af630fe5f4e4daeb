// The GTK 3 fields of the desktop tests: one window with a plain entry, a password entry and a
// text view, started and stopped by the test through its process id. GTK programs offer the
// accessibility client a connection of their own (unlike Qt's bridge), and count inserted text in
// bytes, so what talks to other programs is tested against this one as well.
// With --bridge, the plain entry answers the accessibility bus by the rules of another program's
// bridge (its toolkit name, the unit of its offsets and of an insertion's length, what it adds to
// the text it hands out, where it leaves the caret), as their public sources implement them:
//   java         Java's ATK wrapper: UTF-16 offsets; an insertion's text goes to the JVM as
//                modified UTF-8 (a 4-byte sequence becomes one character per byte, cut to the
//                text's character count), the length is ignored for it and the caret is put
//                that many UTF-16 units past the insertion point; with nothing selected the
//                selection answers (0, 0) and the count of selections 0
//   libreoffice  LibreOffice's GTK 3 plug-in: UTF-16 offsets, the length read in bytes, the caret
//                left where it was
//   firefox      Firefox: UTF-16 offsets, the length ignored, U+FEFF after each character
//                outside the BMP in the text it hands out, the caret after the insertion
// It reports on stdout, one line each:
//   READY <window id>        the window is active and the plain entry has the focus
//   FOCUS <name>             a field took the focus (plain, password, view)
//   TEXT <name> <text>       a field's text after every change
//   CARET plain <n>          where the plain entry's caret went, in characters, after every move
//   CARET view <n>           the same for the text view
// and reads commands on stdin, one a line:
//   focus <name>             gives that field the focus, the caret at the end of its text
//   text <name> <text>       sets that field's text (not reported as a change)
//   caret plain <n>          puts the plain entry's caret at character <n>, nothing selected
//                            (reported once it stands there)
//   caret view <n>           the same for the text view
// Flags: --text=<text>       the plain entry starts with this text
//        --bridge=<name>     the plain entry's bridge rules (above)
//        --max-length=<n>    the plain entry takes at most <n> characters
//        --append-ms=<n>     the program appends "·" at the end of the text view every <n> ms, as
//                            a pane that prints does, leaving the user's caret where it is
#include <gdk/gdkx.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Fields {
    GtkWidget* window = nullptr;
    GtkWidget* plain = nullptr;
    GtkWidget* password = nullptr;
    GtkWidget* view = nullptr;
    bool ready = false;
    bool quiet = false;  // a change the test asked for
};
Fields fields;

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* nameOf(GtkWidget* w) {
    if (w == fields.plain) return "plain";
    if (w == fields.password) return "password";
    return "view";
}

GtkWidget* byName(const std::string& name) {
    if (name == "plain") return fields.plain;
    if (name == "password") return fields.password;
    if (name == "view") return fields.view;
    return nullptr;
}

std::string textOf(GtkWidget* w) {
    if (w == fields.view) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* s = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::string out(s);
        g_free(s);
        return out;
    }
    return gtk_entry_get_text(GTK_ENTRY(w));
}

void changed(GtkWidget* w) {
    if (fields.quiet) return;
    say(std::string("TEXT ") + nameOf(w) + " " + textOf(w));
}

gboolean focusIn(GtkWidget* w, GdkEvent*, gpointer) {
    if (fields.ready) say(std::string("FOCUS ") + nameOf(w));
    return FALSE;
}

// Without a window manager nothing gives the window the focus: take it (GDK sets the input focus
// itself when no manager answers), and say so once it holds.
gboolean takeFocus(gpointer) {
    if (gtk_window_is_active(GTK_WINDOW(fields.window)) && gtk_widget_has_focus(fields.plain)) {
        fields.ready = true;
        say("READY " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(fields.window))));
        return G_SOURCE_REMOVE;
    }
    gtk_window_present_with_time(GTK_WINDOW(fields.window), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(fields.plain);
    return G_SOURCE_CONTINUE;
}

void setText(GtkWidget* w, const std::string& text) {
    fields.quiet = true;
    if (w == fields.view) {
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), text.c_str(), -1);
    } else {
        gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
        gtk_editable_set_position(GTK_EDITABLE(w), -1);
    }
    fields.quiet = false;
}

// ---- another program's bridge over the plain entry ----

struct Bridge {
    const char* toolkit = nullptr;
    enum class Length { bytes, ignored } length = Length::bytes;
    bool java = false;  // modified UTF-8, the caret past by the length, no selection as (0, 0)
    bool pads = false;  // U+FEFF after each character outside the BMP in handed-out text
    bool caretStays = false;
};
Bridge bridge;
AtkTextIface gtkText;                  // GTK's own functions, for the other fields
AtkEditableTextIface gtkEditable;

bool isPlain(gpointer accessible) {
    return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == fields.plain;
}

std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (const gchar* p = s.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string plainText() { return gtk_entry_get_text(GTK_ENTRY(fields.plain)); }

// A UTF-16 offset of the plain entry's text as a character offset, and back.
int charsAt(int units) {
    const std::string text = plainText();
    int chars = 0;
    for (const gchar* p = text.c_str(); *p && units > 0; p = g_utf8_next_char(p), ++chars)
        units -= g_utf8_get_char(p) >= 0x10000 ? 2 : 1;
    return chars;
}
int unitsAt(int chars) {
    const std::string text = plainText();
    int units = 0;
    for (const gchar* p = text.c_str(); *p && chars > 0; p = g_utf8_next_char(p), --chars)
        units += g_utf8_get_char(p) >= 0x10000 ? 2 : 1;
    return units;
}

// What JNI's NewStringUTF makes of UTF-8: sequences of up to 3 bytes decode, any other byte stands
// for itself, and the string is cut to the count of characters the input holds.
std::string modifiedUtf8(const std::string& s) {
    const glong count = g_utf8_strlen(s.c_str(), -1);
    std::string out;
    glong made = 0;
    for (std::size_t i = 0; i < s.size() && made < count; ++made) {
        const auto b = static_cast<unsigned char>(s[i]);
        gunichar c = b;
        std::size_t n = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < s.size()) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < s.size()) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        }
        char buffer[6];
        out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
        i += n;
    }
    return out;
}

gchar* bridgeGetText(AtkText* text, gint start, gint end) {
    if (!isPlain(text)) return gtkText.get_text(text, start, end);
    const std::string all = plainText();
    const int from = charsAt(start);
    const int to = end < 0 ? static_cast<int>(g_utf8_strlen(all.c_str(), -1)) : charsAt(end);
    std::string out;
    for (const gchar* p = g_utf8_offset_to_pointer(all.c_str(), from);
         *p && p < g_utf8_offset_to_pointer(all.c_str(), std::max(from, to)); p = g_utf8_next_char(p)) {
        out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
        if (bridge.pads && g_utf8_get_char(p) >= 0x10000) out += "\xEF\xBB\xBF";
    }
    return g_strdup(out.c_str());
}

gint bridgeCharacterCount(AtkText* text) {
    if (!isPlain(text)) return gtkText.get_character_count(text);
    return static_cast<gint>(utf16(plainText()).size());
}

gint bridgeGetCaret(AtkText* text) {
    if (!isPlain(text)) return gtkText.get_caret_offset(text);
    return unitsAt(gtk_editable_get_position(GTK_EDITABLE(fields.plain)));
}

gboolean bridgeSetCaret(AtkText* text, gint offset) {
    if (!isPlain(text)) return gtkText.set_caret_offset(text, offset);
    gtk_editable_set_position(GTK_EDITABLE(fields.plain), charsAt(offset));
    return TRUE;
}

gint bridgeSelections(AtkText* text) {
    if (!isPlain(text)) return gtkText.get_n_selections(text);
    return gtk_editable_get_selection_bounds(GTK_EDITABLE(fields.plain), nullptr, nullptr) ? 1 : 0;
}

gchar* bridgeGetSelection(AtkText* text, gint n, gint* start, gint* end) {
    if (!isPlain(text)) return gtkText.get_selection(text, n, start, end);
    gint from = 0, to = 0;
    if (n == 0 && gtk_editable_get_selection_bounds(GTK_EDITABLE(fields.plain), &from, &to)) {
        *start = unitsAt(from);
        *end = unitsAt(to);
        return bridgeGetText(text, *start, *end);
    }
    // Nothing selected: GTK answers the caret twice, Java's wrapper (0, 0).
    *start = *end = bridge.java ? 0 : bridgeGetCaret(text);
    return nullptr;
}

void bridgeInsert(AtkEditableText* text, const gchar* string, gint length, gint* position) {
    if (!isPlain(text)) return gtkEditable.insert_text(text, string, length, position);
    std::string written = string;
    if (bridge.java) {
        written = modifiedUtf8(written);
    } else if (bridge.length == Bridge::Length::bytes && length >= 0) {
        written = written.substr(0, static_cast<std::size_t>(length));
        if (!g_utf8_validate(written.c_str(), -1, nullptr)) return;  // not a whole text: refused
    }
    auto* editable = GTK_EDITABLE(fields.plain);
    const int caretBefore = gtk_editable_get_position(editable);
    const int at = charsAt(*position);
    const int added = static_cast<int>(g_utf8_strlen(written.c_str(), -1));
    gint where = at;
    gtk_editable_insert_text(editable, written.c_str(), -1, &where);
    if (bridge.java) {
        *position += length;
        gtk_editable_set_position(editable, charsAt(*position));
    } else if (bridge.caretStays) {
        gtk_editable_set_position(editable, caretBefore > at ? caretBefore + added : caretBefore);
    } else {
        gtk_editable_set_position(editable, at + added);
    }
}

void bridgeDelete(AtkEditableText* text, gint start, gint end) {
    if (!isPlain(text)) return gtkEditable.delete_text(text, start, end);
    gtk_editable_delete_text(GTK_EDITABLE(fields.plain), charsAt(start), charsAt(end));
}

const gchar* bridgeToolkit() { return bridge.toolkit; }

// After the entries' accessible objects exist: GTK sets its own toolkit name up with the first.
bool installBridge(const std::string& name) {
    if (name == "java") {
        bridge = Bridge{"J2SE-access-bridge", Bridge::Length::ignored, true, false, false};
    } else if (name == "libreoffice") {
        bridge = Bridge{"VCL", Bridge::Length::bytes, false, false, true};
    } else if (name == "firefox") {
        bridge = Bridge{"Gecko", Bridge::Length::ignored, false, true, false};
    } else {
        return false;
    }
    gtk_widget_get_accessible(fields.plain);
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_toolkit_name = bridgeToolkit;
    auto* entryClass = g_type_class_ref(GTK_TYPE_ENTRY_ACCESSIBLE);
    auto* t = static_cast<AtkTextIface*>(g_type_interface_peek(entryClass, ATK_TYPE_TEXT));
    auto* e = static_cast<AtkEditableTextIface*>(g_type_interface_peek(entryClass, ATK_TYPE_EDITABLE_TEXT));
    gtkText = *t;
    gtkEditable = *e;
    t->get_text = bridgeGetText;
    t->get_character_count = bridgeCharacterCount;
    t->get_caret_offset = bridgeGetCaret;
    t->set_caret_offset = bridgeSetCaret;
    t->get_n_selections = bridgeSelections;
    t->get_selection = bridgeGetSelection;
    e->insert_text = bridgeInsert;
    e->delete_text = bridgeDelete;
    return true;
}

void caretMoved(GObject*, GParamSpec*, gpointer) {
    if (fields.ready) say("CARET plain " + std::to_string(gtk_editable_get_position(GTK_EDITABLE(fields.plain))));
}

int viewCaret() {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(fields.view));
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_offset(&at);
}

void viewCaretMoved(GObject*, GParamSpec*, gpointer) {
    if (fields.ready) say("CARET view " + std::to_string(viewCaret()));
}

gboolean appendToView(gpointer) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(fields.view));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, "·", -1);
    return G_SOURCE_CONTINUE;
}

gboolean command(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    if (!line) return G_SOURCE_CONTINUE;
    std::string l(line);
    g_free(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.rfind("focus ", 0) == 0) {
        if (GtkWidget* w = byName(l.substr(6))) {
            gtk_window_present_with_time(GTK_WINDOW(fields.window), GDK_CURRENT_TIME);
            gtk_widget_grab_focus(w);
            // An entry selects all its text when it takes the focus: the caret goes to the end
            // instead, as after a click there.
            if (GTK_IS_ENTRY(w)) gtk_editable_set_position(GTK_EDITABLE(w), -1);
        }
    } else if (l.rfind("caret plain ", 0) == 0) {
        auto* editable = GTK_EDITABLE(fields.plain);
        const int at = std::atoi(l.c_str() + 12);
        gtk_editable_select_region(editable, at, at);
        gtk_editable_set_position(editable, at);
        say("CARET plain " + std::to_string(gtk_editable_get_position(editable)));
    } else if (l.rfind("caret view ", 0) == 0) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(fields.view));
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, std::atoi(l.c_str() + 11));
        gtk_text_buffer_place_cursor(buffer, &at);
        say("CARET view " + std::to_string(viewCaret()));
    } else if (l.rfind("text ", 0) == 0) {
        const auto space = l.find(' ', 5);
        std::string name = l.substr(5, space == std::string::npos ? std::string::npos : space - 5);
        if (GtkWidget* w = byName(name)) setText(w, space == std::string::npos ? "" : l.substr(space + 1));
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    std::string initial;
    std::string bridgeName;
    int maxLength = 0;
    int appendMs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--max-length=", 13) == 0) maxLength = std::atoi(argv[i] + 13);
        if (std::strncmp(argv[i], "--append-ms=", 12) == 0) appendMs = std::atoi(argv[i] + 12);
        if (std::strncmp(argv[i], "--text=", 7) == 0) initial = argv[i] + 7;
        if (std::strncmp(argv[i], "--bridge=", 9) == 0) bridgeName = argv[i] + 9;
    }
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);

    fields.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(fields.window), "tavik-gtk-helper");
    gtk_window_set_default_size(GTK_WINDOW(fields.window), 320, 200);
    g_signal_connect(fields.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_add(GTK_CONTAINER(fields.window), box);

    fields.plain = gtk_entry_new();
    fields.password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(fields.password), FALSE);
    fields.view = gtk_text_view_new();
    gtk_widget_set_size_request(fields.view, -1, 100);
    gtk_widget_set_name(fields.plain, "plain");
    gtk_widget_set_name(fields.password, "password");
    gtk_widget_set_name(fields.view, "view");
    for (GtkWidget* w : {fields.plain, fields.password, fields.view}) {
        gtk_box_pack_start(GTK_BOX(box), w, w == fields.view, w == fields.view, 0);
        g_signal_connect(w, "focus-in-event", G_CALLBACK(focusIn), nullptr);
    }
    g_signal_connect(fields.plain, "changed", G_CALLBACK(changed), nullptr);
    g_signal_connect(fields.password, "changed", G_CALLBACK(changed), nullptr);
    g_signal_connect_swapped(gtk_text_view_get_buffer(GTK_TEXT_VIEW(fields.view)), "changed", G_CALLBACK(changed),
                             fields.view);
    if (!initial.empty()) setText(fields.plain, initial);
    g_signal_connect(fields.plain, "notify::cursor-position", G_CALLBACK(caretMoved), nullptr);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(fields.view)), "notify::cursor-position",
                     G_CALLBACK(viewCaretMoved), nullptr);
    if (maxLength > 0) gtk_entry_set_max_length(GTK_ENTRY(fields.plain), maxLength);
    if (appendMs > 0) g_timeout_add(static_cast<guint>(appendMs), appendToView, nullptr);
    if (!bridgeName.empty() && !installBridge(bridgeName)) {
        std::fprintf(stderr, "unknown bridge %s\n", bridgeName.c_str());
        return 2;
    }

    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), command, nullptr);

    gtk_widget_show_all(fields.window);
    g_timeout_add(10, takeFocus, nullptr);
    gtk_main();
    return 0;
}
