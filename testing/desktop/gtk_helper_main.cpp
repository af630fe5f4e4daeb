// The GTK 3 fields of the desktop tests: one window with a plain entry, a password entry and a
// text view, started and stopped by the test through its process id. GTK programs offer the
// accessibility client a connection of their own (unlike Qt's bridge), and count inserted text in
// bytes, so what talks to other programs is tested against this one as well.
// It reports on stdout, one line each:
//   READY <window id>        the window is active and the plain entry has the focus
//   FOCUS <name>             a field took the focus (plain, password, view)
//   TEXT <name> <text>       a field's text after every change
// and reads commands on stdin, one a line:
//   focus <name>             gives that field the focus, the caret at the end of its text
//   text <name> <text>       sets that field's text (not reported as a change)
// Flags: --text=<text>       the plain entry starts with this text
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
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
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--text=", 7) == 0) initial = argv[i] + 7;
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

    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), command, nullptr);

    gtk_widget_show_all(fields.window);
    g_timeout_add(10, takeFocus, nullptr);
    gtk_main();
    return 0;
}
