/*
 * Builds a GTK message dialog from a MessageBoxRequest, with an icon and message type chosen by
 * its level and either an accept/cancel pair or a single OK button. The answer callback is moved
 * into a heap BoxState, and ownership of that state passes to the dialog's response handler. The
 * handler frees the state, destroys the dialog, works out whether the accept or OK button was
 * chosen and runs the callback on a detached thread.
 */
#include <thread>

#include "platform/gtk/gtk_internal.h"

namespace halvane::platform::gtk {
namespace {

// Custom response ids for the two buttons. Only the accept id, or GTK_RESPONSE_OK in the
// single-button form, counts as accepted.
constexpr int kAcceptResponse = 1;
constexpr int kCancelResponse = 2;

struct BoxState {
    std::function<void(bool)> on_answer;
};

const char* icon_name(MessageLevel level) {
    switch (level) {
        case MessageLevel::warning:
            return "dialog-warning";
        case MessageLevel::error:
            return "dialog-error";
        case MessageLevel::info:
            break;
    }
    return "dialog-information";
}

GtkMessageType message_type(MessageLevel level) {
    switch (level) {
        case MessageLevel::warning:
            return GTK_MESSAGE_WARNING;
        case MessageLevel::error:
            return GTK_MESSAGE_ERROR;
        case MessageLevel::info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

}  // namespace

void show_message_box(const MessageBoxRequest& box, std::function<void(bool)> on_answer) {
    // The text goes through a "%s" format so any percent signs in it are shown as written.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(box.level),
                               GTK_BUTTONS_NONE, "%s", box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    // GTK 3 no longer draws the level's icon by itself.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(
        GTK_MESSAGE_DIALOG(dialog),
        gtk_image_new_from_icon_name(icon_name(box.level), GTK_ICON_SIZE_DIALOG));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (box.accept_label) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.accept_label->c_str(), kAcceptResponse);
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.cancel_label.value_or("Cancel").c_str(),
                              kCancelResponse);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), kAcceptResponse);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

    auto* state = new BoxState{std::move(on_answer)};
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog_box, int response, gpointer data) {
            // Takes back the BoxState allocated before connecting, so it is freed when the
            // response arrives.
            std::unique_ptr<BoxState> owned(static_cast<BoxState*>(data));
            // Any other response counts as declined. This includes closing the dialog window,
            // which GTK reports as GTK_RESPONSE_DELETE_EVENT.
            const bool accepted = response == kAcceptResponse || response == GTK_RESPONSE_OK;
            gtk_widget_destroy(GTK_WIDGET(dialog_box));
            // The answer never runs on the UI thread.
            if (owned->on_answer) {
                std::thread([answer = std::move(owned->on_answer), accepted] {
                    answer(accepted);
                }).detach();
            }
        }),
        state);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace halvane::platform::gtk
