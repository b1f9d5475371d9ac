// Open, save and message dialogs. A path the user picks becomes reachable by
// the file-system operations.
#include <filesystem>

#include "shell/shell_impl.hpp"

namespace brev::shell {
namespace fs = std::filesystem;

namespace {

// What one open dialog needs when it is answered. It travels through the signal's untyped pointer,
// and the response handler takes ownership and frees it. The shell is only borrowed and must
// outlive the dialog.
struct DialogCall {
    Shell::Impl* shell;
    ReplyPtr reply;
    bool multiple = false;
};

// A value of the wrong type counts as absent and gives the fallback, so callers need no checks of
// their own.
std::string text_or(const Json& o, const char* key, std::string fallback = {}) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : fallback;
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
    if (!options.contains("filters") || !options["filters"].is_array()) return;
    for (const auto& f : options["filters"]) {
        if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_or(f, "name", "Files").c_str());
        for (const auto& e : f["extensions"]) {
            if (!e.is_string()) continue;
            const std::string ext = e.get<std::string>();
            // Patterns are globs: "png" becomes "*.png", while "*" stays as it is, because "*.*"
            // would miss names without a dot.
            gtk_file_filter_add_pattern(filter, (ext == "*" ? std::string("*") : "*." + ext).c_str());
        }
        // The chooser takes over the filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Cancelling or closing the dialog is a normal answer, null, and not a rejection.
    if (response != GTK_RESPONSE_ACCEPT) {
        call->reply->resolve(Json(nullptr));
    } else {
        Json picked = Json::array();
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* it = files; it != nullptr; it = it->next) {
            const std::string path = static_cast<char*>(it->data);
            // Allowed before the reply goes out, so the page can use the path as soon as it learns
            // of it. The scope gets the path's own bytes; the answer goes through valid_utf8, as
            // JSON text must be UTF-8.
            call->shell->scope.allow_picked(path);
            picked.push_back(valid_utf8(path));
            // The caller owns both the strings and the list nodes: each string is freed here, the
            // nodes after the loop.
            g_free(it->data);
        }
        g_slist_free(files);
        // With `multiple` the answer is an array even for one file, otherwise a single string. GTK
        // leaves out picks without a local file name, so the list can be empty and the single
        // answer null.
        if (call->multiple)
            call->reply->resolve(picked);
        else
            call->reply->resolve(picked.empty() ? Json(nullptr) : picked[0]);
    }
    // A native dialog belongs to the code that created it, so this drops the reference taken in
    // open_file_dialog.
    g_object_unref(dialog);
}

void open_file_dialog(Shell::Impl& shell, ShellWindow& from, bool save, const Json& args, ReplyPtr reply) {
    const Json options = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    const bool directory = options.value("directory", false);
    // Saving wins over `directory`, which matters only when opening.
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = text_or(options, "title", save ? "Save" : "Open");
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), from.window, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Multiple choice is forced off for saving, which names one file. The handler reads the same
    // flag to choose the shape of its answer.
    auto* call = new DialogCall{&shell, std::move(reply), !save && options.value("multiple", false)};
    gtk_file_chooser_set_select_multiple(chooser, call->multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options);
    if (const std::string def = text_or(options, "defaultPath"); !def.empty()) {
        const fs::path p(def);
        // Saving with "/home/u/report.pdf" opens "/home/u" and fills in "report.pdf"; a relative
        // path gives only the name. Opening starts in the path itself if it is a folder, otherwise
        // in its parent.
        if (save) {
            if (p.has_parent_path() && p.is_absolute())
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else if (p.is_absolute()) {
            gtk_file_chooser_set_current_folder(chooser, (fs::is_directory(p) ? p : p.parent_path()).c_str());
        }
    }
    // From here the response handler owns `call`. Showing the dialog returns at once, and the
    // reply is sent later from the main loop.
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    // The OK button answers true; closing the window by other means answers false.
    call->reply->resolve(Json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void message_dialog(Shell::Impl& shell, ShellWindow& from, const Json& args, ReplyPtr reply) {
    const std::string kind = text_or(args, "kind", "info");
    const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                                : kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
    // The texts come from the call, so they are passed as arguments of a fixed "%s": a "%" in them
    // would otherwise be read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(from.window, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                               text_or(args, "title", "Brevantile").c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text_or(args, "message").c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
    auto* call = new DialogCall{&shell, std::move(reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
    gtk_widget_show_all(dialog);
}

}  // namespace

// Hands the reply to the operation that will answer it. An unknown operation is rejected at once,
// so its caller is not left waiting.
void run_dialog(Shell::Impl& shell, ShellWindow& from, const std::string& op, const Json& args, ReplyPtr reply) {
    if (op == "open" || op == "save") return open_file_dialog(shell, from, op == "save", args, std::move(reply));
    if (op == "message") return message_dialog(shell, from, args, std::move(reply));
    reply->reject("plugin:dialog|" + op + " is not available in this application");
}

}  // namespace brev::shell
