/*
 * Shows the page in a GTK window with a WebKit view and runs the GTK main loop until the window is
 * destroyed. run() builds the widgets and connects the signal handlers, which share one Gui object
 * for the window pointers, the last press and the band state. Requests from the base class arrive
 * through post(), which wraps them in a GuiTask and runs them on the loop's thread; the gui_
 * methods do the work there. on_destroy clears the pointers and ends the loop, and tasks that run
 * later find no window and do nothing.
 */
#include "host/window/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "host/window/edge_hit_test.hpp"
#include "host/window/file_filter.hpp"

namespace hvk {

// State shared by the signal handlers and the gui_ methods. It has no lock, so it must be touched
// on the GUI thread only.
struct GtkBackend::Gui {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Not owned; set by run() from its argument, which must stay valid while the loop runs.
  WindowEvents* events = nullptr;
  // The last left press on the page: a window move starts from it.
  guint press_button = 0;
  gint press_x = 0;
  gint press_y = 0;
  guint32 press_time = 0;
  // Counts down over the life of the object and is not refilled after a successful reload, so a
  // page that keeps crashing cannot reload forever.
  int reloads_left = 3;
  // Resize bands along the edges, once the start-up step has asked for them.
  bool edge_resize = false;
  // Follows the window-state signal; band_at passes it on so that a maximized window shows no
  // bands.
  bool maximized = false;
  // The band the pointer is over; its cursor is shown.
  EdgeHit pointer_band = EdgeHit::CLIENT;
  Logger log = get_logger(logger_names::HOST);
};

namespace {

using Gui = GtkBackend::Gui;

// The cast drops the parameter types, so the compiler cannot check a handler against its signal.
// Return type and parameters must match what GTK or WebKit documents for that signal.
template <typename Fn>
GCallback callback(Fn fn) {
  return reinterpret_cast<GCallback>(reinterpret_cast<void (*)()>(fn));
}

// Returning TRUE stops GTK from destroying the window. If closing() throws a std::exception, allow
// is still true and the window closes, so a failing handler cannot keep it open.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  Gui& gui = *static_cast<Gui*>(data);
  bool allow = true;
  try {
    allow = gui.events->closing();
  } catch (const std::exception& e) {
    gui.log->warn("关闭窗口处理失败：{}", e.what());
  }
  return allow ? FALSE : TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  Gui& gui = *static_cast<Gui*>(data);
  // The signal also reports other changes, such as focus or minimizing; without this test those
  // would be announced as maximized or restored.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) == 0) return FALSE;
  gui.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  try {
    if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0)
      gui.events->maximized();
    else
      gui.events->restored();
  } catch (const std::exception& e) {
    gui.log->warn("窗口状态处理失败：{}", e.what());
  }
  return FALSE;
}

// The null pointers tell later tasks and handlers that the widgets are gone, and quitting the loop
// lets run() go on to loop_ended().
void on_destroy(GtkWidget*, gpointer data) {
  Gui& gui = *static_cast<Gui*>(data);
  gui.window = nullptr;
  gui.view = nullptr;
  gtk_main_quit();
}

// The band under a point of the view, which fills the whole window.
EdgeHit band_at(Gui& gui, GtkWidget* view, double x, double y) {
  if (!gui.edge_resize) return EdgeHit::CLIENT;
  const WindowRect rect{0, 0, gtk_widget_get_allocated_width(view),
                        gtk_widget_get_allocated_height(view)};
  // GTK's coordinates are logical pixels; the text scale stands for the dpi setting.
  const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(view));
  // GDK reports -1 when no resolution is set, hence the fallback to 96. The added 0.5 rounds to
  // the nearest whole number: 95.6 becomes 96.
  const unsigned dpi = resolution > 0 ? static_cast<unsigned>(resolution + 0.5) : 96;
  // floor keeps points just outside the view outside: -0.5 becomes -1, where a plain cast would
  // give 0.
  return edge_hit_test(rect, static_cast<std::int64_t>(std::floor(x)),
                       static_cast<std::int64_t>(std::floor(y)), gui.maximized, dpi);
}

struct BandShape {
  EdgeHit band;
  GdkWindowEdge edge;
  const char* cursor;
};

// Pairs each resize band with the edge GTK drags and the CSS cursor name. CLIENT has no entry on
// purpose of shape_of, whose null result means that the point belongs to the page.
constexpr BandShape BAND_SHAPES[] = {
    {EdgeHit::TOP_LEFT, GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {EdgeHit::TOP_RIGHT, GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {EdgeHit::BOTTOM_LEFT, GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {EdgeHit::BOTTOM_RIGHT, GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
    {EdgeHit::LEFT, GDK_WINDOW_EDGE_WEST, "w-resize"},
    {EdgeHit::RIGHT, GDK_WINDOW_EDGE_EAST, "e-resize"},
    {EdgeHit::TOP, GDK_WINDOW_EDGE_NORTH, "n-resize"},
    {EdgeHit::BOTTOM, GDK_WINDOW_EDGE_SOUTH, "s-resize"},
};

const BandShape* shape_of(EdgeHit band) {
  for (const BandShape& shape : BAND_SHAPES)
    if (shape.band == band) return &shape;
  return nullptr;
}

void show_band_cursor(Gui& gui, GtkWidget* view, EdgeHit band) {
  // Motion events come in quick succession; the cursor is touched only when the band changes.
  if (band == gui.pointer_band) return;
  gui.pointer_band = band;
  GdkWindow* surface = gtk_widget_get_window(view);
  if (surface == nullptr) return;
  const BandShape* shape = shape_of(band);
  GdkCursor* cursor =
      shape ? gdk_cursor_new_from_name(gtk_widget_get_display(view), shape->cursor) : nullptr;
  // A null cursor makes the window use its parent's cursor again. GDK keeps its own reference to a
  // real one, so ours is released below.
  gdk_window_set_cursor(surface, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

// Over a band the page sees no motion, so it cannot replace the resize cursor.
gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  Gui& gui = *static_cast<Gui*>(data);
  const EdgeHit band = band_at(gui, view, event->x, event->y);
  show_band_cursor(gui, view, band);
  return band == EdgeHit::CLIENT ? FALSE : TRUE;
}

gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  Gui& gui = *static_cast<Gui*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == 1 && gui.window != nullptr) {
    // A press on a band starts a resize and returns TRUE, so the page never sees it and it is not
    // recorded as the start of a move.
    if (const BandShape* shape = shape_of(band_at(gui, view, event->x, event->y))) {
      gtk_window_begin_resize_drag(
          GTK_WINDOW(gui.window), shape->edge, static_cast<gint>(event->button),
          static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    gui.press_button = event->button;
    // Root coordinates, because the window manager takes over the drag and works in screen
    // positions.
    gui.press_x = static_cast<gint>(event->x_root);
    gui.press_y = static_cast<gint>(event->y_root);
    gui.press_time = event->time;
  }
  return FALSE;  // the page still gets the press
}

// The page asks for a window move by posting to hvkDrag. The message carries no usable pointer
// event, so the press saved by on_button_press supplies button, position and time; a button of 0
// means no press has been seen yet.
void on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  Gui& gui = *static_cast<Gui*>(data);
  if (gui.window == nullptr || gui.press_button == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(gui.window), static_cast<gint>(gui.press_button),
                             gui.press_x, gui.press_y, gui.press_time);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;  // no "reload" or "inspect" for users
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                               gpointer data) {
  Gui& gui = *static_cast<Gui*>(data);
  if (gui.reloads_left <= 0) {
    gui.log->error("页面进程意外结束");
    return;
  }
  --gui.reloads_left;
  gui.log->warn("页面进程意外结束，重新加载页面");
  webkit_web_view_reload(view);
}

// Returns at most one path, and an empty list when the user cancels. The chooser takes over each
// filter added to it, so only the chooser is released at the end.
std::vector<std::string> run_file_dialog(Gui& gui, const std::vector<std::string>& filters) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("选择文件", gui.window ? GTK_WINDOW(gui.window) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
  for (const std::string& text : filters) {
    const FileFilter parsed = parse_file_filter(text);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, parsed.label.c_str());
    for (const std::string& pattern : parsed.patterns)
      gtk_file_filter_add_pattern(filter, case_insensitive_glob(pattern).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  std::vector<std::string> chosen;
  // This call runs a nested main loop until the user answers, so other queued tasks and signals
  // can be handled in the meantime.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen.emplace_back(name);
      g_free(name);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

std::optional<std::string> run_folder_dialog(Gui& gui, const std::string& start) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("选择文件夹", gui.window ? GTK_WINDOW(gui.window) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
  // A start folder that is empty or no longer exists is ignored, and GTK picks the folder.
  if (!start.empty() && g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen.emplace(name);
      g_free(name);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

// A request handed to the GUI thread; it keeps the back end alive until it has run.
struct GuiTask {
  std::shared_ptr<GtkBackend> owner;
  // Points into the object that owner holds, so it is valid as long as the task exists.
  GtkBackend::Gui* gui;
  std::function<void()> work;
};

// Checks the window when the task runs, not when it was queued, since the window may be destroyed
// in between. G_SOURCE_REMOVE makes a queued task run once.
gboolean run_gui_task(gpointer data) {
  auto* task = static_cast<GuiTask*>(data);
  if (task->gui->window != nullptr) {
    try {
      task->work();
    } catch (const std::exception& e) {
      task->gui->log->warn("窗口操作失败：{}", e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

// GLib calls this when the idle source is removed. Deleting the task drops its reference to the
// back end, which may be the last one.
void free_gui_task(gpointer data) {
  delete static_cast<GuiTask*>(data);
}

}  // namespace

GtkBackend::GtkBackend() : gui_(std::make_unique<Gui>()) {}

GtkBackend::~GtkBackend() = default;

void GtkBackend::run(const WindowOptions& options, const std::string& url, WindowEvents& events) {
  if (!gtk_init_check(nullptr, nullptr)) throw BackendError("无法连接图形显示");
  Gui& gui = *gui_;
  gui.events = &events;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* frame = GTK_WINDOW(window);
  gtk_window_set_title(frame, options.title.c_str());
  // GTK reads -1 as "no size set", so sizes below 1 are raised to 1.
  gtk_window_set_default_size(frame, std::max(1, options.width), std::max(1, options.height));
  gtk_window_set_resizable(frame, options.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(frame, options.frameless ? FALSE : TRUE);
  gtk_window_set_position(frame, GTK_WIN_POS_CENTER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "hvkDrag");
  g_signal_connect(content, "script-message-received::hvkDrag", callback(on_drag_message), &gui);
  // The program is portable: nothing of the page (storage, caches) is kept in the user's home.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // Context and content manager can only be set while the view is being constructed, hence
  // g_object_new. The view holds its own references, so both can be released right after.
  GtkWidget* view = static_cast<GtkWidget*>(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                              FALSE);
  g_signal_connect(view, "context-menu", callback(on_context_menu), nullptr);
  // Handlers connected here run before the view's own, which is why returning TRUE from them keeps
  // an event from the page.
  g_signal_connect(view, "button-press-event", callback(on_button_press), &gui);
  g_signal_connect(view, "motion-notify-event", callback(on_motion), &gui);
  g_signal_connect(view, "web-process-terminated", callback(on_web_process_terminated), &gui);
  g_signal_connect(window, "delete-event", callback(on_delete), &gui);
  g_signal_connect(window, "window-state-event", callback(on_window_state), &gui);
  g_signal_connect(window, "destroy", callback(on_destroy), &gui);
  gtk_container_add(GTK_CONTAINER(window), view);

  // Must be set before loop_started(), because requests are accepted from then on and run_gui_task
  // drops work that finds no window.
  gui.window = window;
  gui.view = WEBKIT_WEB_VIEW(view);
  webkit_web_view_load_uri(gui.view, url.c_str());
  gtk_widget_show_all(window);
  loop_started(reinterpret_cast<std::uintptr_t>(window));
  // Blocks until on_destroy quits the loop. loop_ended() then clears the running flag, which also
  // releases threads waiting in ask().
  gtk_main();
  loop_ended();
}

// The back end must be owned by a shared_ptr, otherwise shared_from_this() throws.
void GtkBackend::post(std::function<void()> work) {
  auto* request = new GuiTask{shared_from_this(), gui_.get(), std::move(work)};
  // At once on the GUI thread while its loop runs; otherwise queued for that loop. Never
  // g_main_context_invoke from other threads: before the loop owns the context, that would run
  // the task on the calling thread.
  if (g_main_context_is_owner(nullptr)) {
    run_gui_task(request);
    free_gui_task(request);
    return;
  }
  // Default priority puts the task ahead of GTK's redraws, which run at a lower one.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_gui_task, request, free_gui_task);
}

void GtkBackend::gui_run_script(const std::string& line) {
  // No result callback is given, so errors inside the script are not reported here.
  if (gui_->view == nullptr) return;
  webkit_web_view_evaluate_javascript(gui_->view, line.c_str(), static_cast<gssize>(line.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// No null check is needed in the window methods: run_gui_task has tested the window just before,
// on the same thread.
void GtkBackend::gui_minimize() {
  gtk_window_iconify(GTK_WINDOW(gui_->window));
}

void GtkBackend::gui_maximize() {
  gtk_window_maximize(GTK_WINDOW(gui_->window));
}

// Undoes both states, so a window minimized while maximized comes back at its normal size.
void GtkBackend::gui_restore() {
  gtk_window_deiconify(GTK_WINDOW(gui_->window));
  gtk_window_unmaximize(GTK_WINDOW(gui_->window));
}

// Destroying the widget directly emits no delete-event, so closing() is not asked; on_destroy
// still runs and ends the loop.
void GtkBackend::gui_destroy() {
  gtk_widget_destroy(gui_->window);
}

std::vector<std::string> GtkBackend::gui_open_file_dialog(const std::vector<std::string>& filters) {
  return run_file_dialog(*gui_, filters);
}

std::optional<std::string> GtkBackend::gui_open_folder_dialog(const std::string& start) {
  return run_folder_dialog(*gui_, start);
}

// Only sets the flag that band_at reads, so the bands take effect with the next pointer event. The
// native handle is not needed.
bool GtkBackend::gui_enable_edge_resize(std::uintptr_t) {
  gui_->edge_resize = true;
  return true;
}

}  // namespace hvk
