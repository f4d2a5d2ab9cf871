// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the window's tests under
// Wine, which has no WebView2. It answers the slots the program calls (written against the
// program's own interface declarations), records every call for the test, and notes any slot or
// interface it does not expect. Its "page" is a child window; navigating fetches the address over
// HTTP. The test steers it through a control port (standin_control.cpp).

#include <windows.h>
// After windows.h.
#include <objbase.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/window/win32_webview2_interfaces.hpp"
#include "standin_control.hpp"
#include "standin_page.hpp"
#include "standin_state.hpp"

namespace standin {

using namespace hvk::webview2;

namespace {

constexpr wchar_t VIEW_CLASS[] = L"HalvikStandinView";

// Writes the usual registry form, so IUnknown reads {00000000-0000-0000-C000-000000000046}. Those
// 38 characters and the terminator fit the buffer.
std::string iid_text(REFIID iid) {
  char text[64];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
                iid.Data4[7]);
  return text;
}

// One COM object of the stand-in: IUnknown only, anything else is noted as unexpected. The
// virtual destructor sits after the interface's slots, out of the program's way; the interfaces
// themselves have none (COM objects end through Release).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface>
class ComObject : public Interface {
 public:
  // The pointer is kept, not the text, so the name must outlive the object; the classes below pass
  // string literals.
  explicit ComObject(const char* name) : name_(name) {}
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Even a query for the object's own interface falls through to the refusal below, and so shows
    // up in the test's record.
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<Interface*>(this);
      // By COM's rule a pointer handed out carries a reference, which the receiver must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    recorder().unexpected(std::string(name_) + ".QueryInterface " + iid_text(iid));
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Held in a local because after `delete this` the counter no longer exists. The virtual
    // destructor lets the delete reach the derived class.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  void call(const char* slot) const { recorder().call(std::string(name_) + "." + slot); }
  // Leaves the caller's out parameters untouched; the error code is all the program gets.
  HRESULT unexpected(const char* slot) const {
    recorder().unexpected(std::string(name_) + "." + slot);
    return E_NOTIMPL;
  }

 private:
  const char* name_;
  // Starts at one: whoever creates the object owns that reference and ends it with Release, not
  // with delete.
  std::atomic<ULONG> references_{1};
};

#pragma GCC diagnostic pop

// One event registration. It holds a reference to the handler, taken in View::add and given back
// by View::remove or by the View's destructor.
template <typename T>
struct Registered {
  EventToken token;
  T* handler;
};

// Accepts four setters, which go through put; the getters and the other setters are noted as
// unexpected.
class Settings final : public ComObject<ICoreWebView2Settings> {
 public:
  Settings() : ComObject("Settings") {}
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override {
    return unexpected("get_IsScriptEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override {
    return unexpected("put_IsScriptEnabled");
  }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override {
    return unexpected("get_IsWebMessageEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override {
    return put("IsWebMessageEnabled", on);
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override {
    return unexpected("get_AreDefaultScriptDialogsEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override {
    return unexpected("put_AreDefaultScriptDialogsEnabled");
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override {
    return unexpected("get_IsStatusBarEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
    return put("IsStatusBarEnabled", on);
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override {
    return unexpected("get_AreDevToolsEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
    return put("AreDevToolsEnabled", on);
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override {
    return unexpected("get_AreDefaultContextMenusEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return put("AreDefaultContextMenusEnabled", on);
  }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override {
    return unexpected("get_AreHostObjectsAllowed");
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override {
    return unexpected("put_AreHostObjectsAllowed");
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override {
    return unexpected("get_IsZoomControlEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override {
    return unexpected("put_IsZoomControlEnabled");
  }

 private:
  HRESULT put(const char* name, BOOL on) {
    // The joined string lives until the end of this statement, long enough for call to build its
    // own from it.
    call((std::string("put_") + name).c_str());
    // Two records result: put_IsStatusBarEnabled(0) gives the call
    // "Settings.put_IsStatusBarEnabled" and the value false under "setting IsStatusBarEnabled".
    // Any non-zero BOOL counts as true.
    recorder().set(std::string("setting ") + name, on != FALSE);
    return S_OK;
  }
};

// Carries one posted message to one handler. It owns copies of the address and the text, so a
// handler that keeps a reference can still read them after the View has moved on.
class MessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : ComObject("WebMessageReceivedEventArgs"),
        source_(std::move(source)),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_text(source_);
    return S_OK;
  }
  // The page posted a string, so its JSON form is a quoted string even when the text looks like
  // JSON: {"a":1} comes out as "{\"a\":1}".
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json_text) override {
    *json_text = co_text(wide(json(utf8(text_)).dump()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_text(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

// The outcome is fixed at construction, so later navigations don't change what a handler reads
// from it.
class NavigationArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationArgs(bool success, WebErrorStatus status, UINT64 id)
      : ComObject("NavigationCompletedEventArgs"), success_(success), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  bool success_;
  WebErrorStatus status_;
  UINT64 id_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(ProcessFailedKind kind)
      : ComObject("ProcessFailedEventArgs"), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  ProcessFailedKind kind_;
};

class View;
// The live web view, on the GUI thread only.
View* g_view = nullptr;
// Counts the failures forced by "fail-once". It belongs to the process, not to a View, so a second
// View doesn't fail again.
int g_navigations_failed = 0;

class View final : public ComObject<ICoreWebView2> {
 public:
  // The newest View becomes the one that queued work and the control port reach.
  explicit View(HWND page) : ComObject("CoreWebView2"), page_(page) { g_view = this; }
  ~View() override {
    // A later View may have taken the place already; an older one that ends must not clear it.
    if (g_view == this) g_view = nullptr;
    // Gives up the View's own reference; the settings live on if the program still holds one from
    // get_Settings.
    settings_->Release();
    for (auto& entry : messages_)
      entry.handler->Release();
    for (auto& entry : navigations_)
      entry.handler->Release();
    for (auto& entry : failures_)
      entry.handler->Release();
  }

  // Called from Controller::Close. The program may hold the View longer than its window, so the
  // handle is dropped here, and clearing g_view turns results still on their way into no-ops.
  void closed() {
    page_ = nullptr;
    if (g_view == this) g_view = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    call("get_Settings");
    // The caller gets a reference of its own, apart from the one the View keeps.
    settings_->AddRef();
    *settings = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    call("get_Source");
    *uri = co_text(url_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    call("Navigate");
    if (uri == nullptr) return E_INVALIDARG;
    // Kept for more than this visit: get_Source returns it, Reload visits it again and posted
    // messages name it as their source.
    url_ = uri;
    recorder().append("navigations", utf8(url_));
    // Returns at once; the outcome comes later through visited and complete_navigation.
    visit(url_);
    return S_OK;
  }
  // Fetches nothing and reports success. url_ stays as it was, so get_Source and Reload go on
  // using the last address given to Navigate.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    call("NavigateToString");
    if (html == nullptr) return E_INVALIDARG;
    recorder().append("pages", utf8(html));
    status_text_ = L"(a page of the program's own)";
    repaint();
    const UINT64 id = ++navigation_id_;
    on_gui_thread([id] {
      // g_view is looked up when the task runs, not captured before, because the View may have
      // been closed or destroyed in between.
      if (g_view != nullptr) g_view->complete_navigation(true, WebErrorStatus::UNKNOWN, id);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(Placeholder, EventToken*) override {
    return unexpected("add_NavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken) override {
    return unexpected("remove_NavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(Placeholder, EventToken*) override {
    return unexpected("add_ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken) override {
    return unexpected("remove_ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(Placeholder, EventToken*) override {
    return unexpected("add_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken) override {
    return unexpected("remove_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(Placeholder, EventToken*) override {
    return unexpected("add_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken) override {
    return unexpected("remove_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventToken* token) override {
    call("add_NavigationCompleted");
    // The three supported events share add and remove; they differ just in the list they use.
    return add(navigations_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) override {
    call("remove_NavigationCompleted");
    return remove(navigations_, token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(Placeholder, EventToken*) override {
    return unexpected("add_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken) override {
    return unexpected("remove_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(Placeholder, EventToken*) override {
    return unexpected("add_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken) override {
    return unexpected("remove_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(Placeholder, EventToken*) override {
    return unexpected("add_ScriptDialogOpening");
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken) override {
    return unexpected("remove_ScriptDialogOpening");
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(Placeholder, EventToken*) override {
    return unexpected("add_PermissionRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken) override {
    return unexpected("remove_PermissionRequested");
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventToken* token) override {
    call("add_ProcessFailed");
    return add(failures_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) override {
    call("remove_ProcessFailed");
    return remove(failures_, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, Placeholder) override {
    return unexpected("AddScriptToExecuteOnDocumentCreated");
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return unexpected("RemoveScriptToExecuteOnDocumentCreated");
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, Placeholder handler) override {
    call("ExecuteScript");
    // No script is run here, so a completion handler would wait in vain; it is noted for the test,
    // though the call still succeeds.
    if (handler != nullptr)
      recorder().unexpected("CoreWebView2.ExecuteScript with a completion handler");
    // A null script is recorded as an empty string, so the list still has one entry for each call.
    recorder().append("scripts", script == nullptr ? std::string() : utf8(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, Placeholder, Placeholder) override {
    return unexpected("CapturePreview");
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    call("Reload");
    // Visits with the token the page already has, which is how a reload works without a new
    // ticket. Unlike Navigate it adds nothing to "navigations".
    visit(url_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override {
    return unexpected("PostWebMessageAsJson");
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override {
    return unexpected("PostWebMessageAsString");
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) override {
    call("add_WebMessageReceived");
    return add(messages_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) override {
    call("remove_WebMessageReceived");
    return remove(messages_, token);
  }

  // The page posts `text` (chrome.webview.postMessage). Runs on the GUI thread.
  void post_message(const std::wstring& text) {
    // Recorded before the handlers run, so the message is listed even when one of them doesn't
    // return or none is registered.
    recorder().append("messages", utf8(text));
    // The loop walks a copy because a handler may add or remove registrations, which would
    // invalidate iterators into messages_.
    auto handlers = messages_;
    for (auto& entry : handlers) {
      // Each handler gets its own arguments. The first reference is held here until after Invoke,
      // so a handler that wants them longer must add one.
      auto* args = new MessageArgs(url_, text);
      {
        // The inner block ends this guard as soon as Invoke returns, before the arguments are
        // released.
        InHandler in("WebMessageReceived");
        entry.handler->Invoke(this, args);
      }
      args->Release();
    }
  }

  // One of the runtime's processes ended. Runs on the GUI thread.
  void fail_process(ProcessFailedKind kind) {
    // Recorded by its number, before the handlers hear of it.
    recorder().append("process_failures", static_cast<int>(kind));
    status_text_ = L"(the renderer ended: the page is blank)";
    repaint();
    auto handlers = failures_;
    for (auto& entry : handlers) {
      auto* args = new ProcessFailedArgs(kind);
      // A handler may react by giving up the program's references to the View; this extra one
      // keeps the object alive until Invoke has returned.
      AddRef();
      entry.handler->Invoke(this, args);
      args->Release();
      Release();
    }
  }

  // The last step of both kinds of navigation: visited calls it for fetched pages, a queued task
  // for NavigateToString. The result is recorded first, so it is there even without a handler.
  void complete_navigation(bool success, WebErrorStatus status, UINT64 id) {
    recorder().append("navigation_results",
                      json{{"success", success}, {"status", static_cast<int>(status)}});
    // A copy again, as a handler may change the registrations while the loop runs.
    auto handlers = navigations_;
    for (auto& entry : handlers) {
      auto* args = new NavigationArgs(success, status, id);
      entry.handler->Invoke(this, args);
      args->Release();
    }
  }

  // The second half of visit, back on the GUI thread with what the fetch found.
  void visited(const PageVisit& page, UINT64 id) {
    // An answer alone is not enough: a 404 is reached but counts as a failed navigation.
    bool success = page.reached && page.status == 200;
    // The first visit to finish is reported as failed whatever the server said, and later ones go
    // by their real result.
    if (options().navigation == "fail-once" && g_navigations_failed == 0) {
      ++g_navigations_failed;
      success = false;
    }
    // This is the newly claimed token or the one the visit started with. A visit that threw brings
    // an empty PageVisit, which empties token_ as well.
    token_ = page.token;
    // The first token the page got stays the test's: a page that lost its own has no other.
    if (!token_.empty()) recorder().set("token", token_);
    // "status" is what the server said and "shown" what the program is told, so 200 with "shown"
    // false marks a forced failure. The token appears here just as present or not.
    recorder().append("visits", json{{"status", page.status},
                                     {"bridge", page.has_bridge},
                                     {"operations_status", page.operations_status},
                                     {"token", !page.token.empty()},
                                     {"shown", success}});
    // A good visit reads, for example, "page 200, bridge present, token claimed".
    status_text_ = success ? L"page " + std::to_wstring(page.status) + L", bridge " +
                                 (page.has_bridge ? L"present" : L"missing") + L", token " +
                                 (token_.empty() ? L"missing" : L"claimed")
                           : L"navigation failed";
    repaint();
    // Comes last, so a handler that navigates again at once finds the token, the records and the
    // status text already in place.
    complete_navigation(success, success ? WebErrorStatus::UNKNOWN : WebErrorStatus{12}, id);
  }

  // What the child window shows.
  const std::wstring& status_text() const { return status_text_; }
  const std::wstring& url() const { return url_; }

 private:
  template <typename T>
  HRESULT add(std::vector<Registered<T>>& list, T* handler, EventToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // The list keeps its own reference, since the program may release the handler right after
    // registering it.
    handler->AddRef();
    *token = ++last_token_;
    // Tokens start at 1 and one counter serves all three lists, so within a View no two
    // registrations share a number until it wraps.
    list.push_back({*token, handler});
    return S_OK;
  }
  template <typename T>
  HRESULT remove(std::vector<Registered<T>>& list, EventToken token) {
    // Tokens are unique, so the search ends at the first match; erase invalidates `it`, and the
    // return keeps the loop from using it. A token that isn't in the list is answered with S_OK
    // too.
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->token != token) continue;
      it->handler->Release();
      list.erase(it);
      return S_OK;
    }
    return S_OK;
  }

  // Starts a fetch on a thread of its own, so the GUI thread goes on handling messages while the
  // server answers, which matters when the server lives in the same program.
  void visit(const std::wstring& address) {
    const UINT64 id = ++navigation_id_;
    status_text_ = L"loading…";
    repaint();
    // Takes copies of the address and the token and not `this`: the detached thread may outlast
    // the View, and token_ belongs to the GUI thread.
    std::thread([address = utf8(address), token = token_, id] {
      PageVisit page;
      try {
        page = visit_page(address, token);
      } catch (const std::exception& e) {
        // Left uncaught, an exception such as the one for an unreadable port would end the
        // process. Here `page` keeps its defaults, so the program still hears of a failed
        // navigation.
        recorder().unexpected(std::string("visit failed: ") + e.what());
      }
      // View state may be touched on the GUI thread alone, so the thread hands over its result and
      // does not apply it.
      on_gui_thread([page, id] {
        if (g_view != nullptr) g_view->visited(page, id);
      });
    }).detach();
  }

  void repaint() const {
    // Marks the window for a later WM_PAINT, where view_proc reads the status text. The check
    // matters after closed: InvalidateRect with a null window would repaint every window on the
    // desktop.
    if (page_ != nullptr) InvalidateRect(page_, nullptr, TRUE);
  }

  // Borrowed: the Controller creates and destroys the window, and closed sets this to null.
  HWND page_;
  Settings* settings_ = new Settings();
  std::wstring url_;
  // Empty until a ticket has been claimed, then sent along with each visit.
  std::string token_;
  std::wstring status_text_ = L"(blank)";
  // Raised before use, so the first navigation is 1; Navigate, Reload and NavigateToString draw
  // from the same row.
  UINT64 navigation_id_ = 0;
  EventToken last_token_ = 0;
  std::vector<Registered<ICoreWebView2WebMessageReceivedEventHandler>> messages_;
  std::vector<Registered<ICoreWebView2NavigationCompletedEventHandler>> navigations_;
  std::vector<Registered<ICoreWebView2ProcessFailedEventHandler>> failures_;
};

LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    // BeginPaint also clears the window's pending update; without it Windows would keep sending
    // WM_PAINT.
    HDC dc = BeginPaint(hwnd, &paint);
    RECT area{};
    GetClientRect(hwnd, &area);
    HBRUSH fill = CreateSolidBrush(RGB(0x24, 0x28, 0x30));
    FillRect(dc, &area, fill);
    DeleteObject(fill);
    // Otherwise the text would be drawn on boxes of the default background colour over the fill.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xe8, 0xea, 0xed));
    std::wstring text = L"Halvik under a stand-in WebView2 runtime\n";
    // Before the first View and after Close there is none, and the heading stands alone.
    if (g_view != nullptr) text += g_view->status_text();
    InflateRect(&area, -24, -24);
    DrawTextW(dc, text.c_str(), -1, &area, DT_LEFT | DT_TOP | DT_WORDBREAK);
    EndPaint(hwnd, &paint);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND make_page_window(HWND parent) {
  // A static local runs this once per process; registering the same class name a second time would
  // fail.
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = view_proc;
    // A null name gives the program's module, not this library's. CreateWindowExW below must pass
    // the same one for the class to be found.
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    type.lpszClassName = VIEW_CLASS;
    return RegisterClassExW(&type) != 0;
  }();
  (void)registered;
  // Starts with no size, so nothing shows until put_Bounds gives it one.
  return CreateWindowExW(0, VIEW_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Joins the parent window, the child window that plays the page and the View. It owns the child
// window and one reference to the View; the parent stays the program's.
class Controller final : public ComObject<ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent)
      : ComObject("Controller"),
        parent_(parent),
        page_(make_page_window(parent)),
        view_(new View(page_)) {
    // JSON has no handles, so the window is recorded as an integer.
    recorder().set("parent", static_cast<long long>(reinterpret_cast<INT_PTR>(parent_)));
    // From here on the control port's window commands have a window to act on.
    set_control_target(parent_);
  }
  // Lets go of the View without destroying the child window, which goes in Close or together with
  // its parent.
  ~Controller() override { view_->Release(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return unexpected("get_IsVisible"); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return unexpected("put_IsVisible"); }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return unexpected("get_Bounds"); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    call("put_Bounds");
    recorder().set("bounds", json::array({bounds.left, bounds.top, bounds.right, bounds.bottom}));
    // MoveWindow wants a size where the bounds give edges: 0, 32, 800, 600 becomes 800 by 568 at
    // 0, 32. After Close the bounds are still recorded, but nothing is moved.
    if (page_ != nullptr)
      MoveWindow(page_, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override {
    return unexpected("get_ZoomFactor");
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return unexpected("put_ZoomFactor"); }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Placeholder, EventToken*) override {
    return unexpected("add_ZoomFactorChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken) override {
    return unexpected("remove_ZoomFactorChanged");
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    return unexpected("SetBoundsAndZoomFactor");
  }
  // Recorded alone; the keyboard focus stays where it is.
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override {
    call("MoveFocus");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(Placeholder, EventToken*) override {
    return unexpected("add_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken) override {
    return unexpected("remove_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(Placeholder, EventToken*) override {
    return unexpected("add_GotFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken) override {
    return unexpected("remove_GotFocus");
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(Placeholder, EventToken*) override {
    return unexpected("add_LostFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken) override {
    return unexpected("remove_LostFocus");
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(Placeholder, EventToken*) override {
    return unexpected("add_AcceleratorKeyPressed");
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken) override {
    return unexpected("remove_AcceleratorKeyPressed");
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override {
    return unexpected("get_ParentWindow");
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override {
    return unexpected("put_ParentWindow");
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    // Many per drag: counted, not listed.
    recorder().increment("position_notices");
    // Notices that arrive while the recorder's handler depth is above zero are also listed by
    // name, so the test can tell them from the counted rest.
    if (recorder().handler_depth.load() > 0)
      recorder().call("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    call("Close");
    // The View lets go of the window first, so messages sent during DestroyWindow find no live
    // View and nothing repaints a dead handle.
    view_->closed();
    if (page_ != nullptr) DestroyWindow(page_);
    // Null marks the Controller as closed: a second Close destroys nothing and get_CoreWebView2
    // refuses from now on.
    page_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    call("get_CoreWebView2");
    // Also the answer when the child window could not be created in the first place.
    if (page_ == nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->AddRef();
    *view = view_;
    return S_OK;
  }

 private:
  HWND parent_;
  // Must stay declared before view_: members are initialised in this order, and the View is built
  // from this handle.
  HWND page_;
  View* view_;
};

// Starts the program named in the options, if there is one, and records its process id for the
// test. A failed start is noted but doesn't stop the environment from being created.
void start_browser_process() {
  const std::wstring& program = options().browser_process;
  if (program.empty()) return;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The quotes keep a path with spaces together as the first argument. CreateProcessW may write to
  // the command line, so it needs a buffer of its own.
  std::wstring command = L"\"" + program + L"\"";
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &started)) {
    recorder().set("browser_pid", static_cast<unsigned long>(started.dwProcessId));
    // Closing the handles doesn't end the process; it just keeps them from leaking here.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  } else {
    recorder().unexpected("the browser process did not start: " + std::to_string(GetLastError()));
  }
}

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  Environment() : ComObject("Environment") {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    call("CreateCoreWebView2Controller");
    if (handler == nullptr) return E_POINTER;
    // Checked after the call is recorded, so a refused request still shows in the test's list.
    if (!IsWindow(parent)) return E_INVALIDARG;
    // Built during the call, on the caller's thread, so the child window belongs to that thread.
    auto* controller = new Controller(parent);
    // The caller may release its handler once this call returns, so the task holds a reference
    // until it has invoked it.
    handler->AddRef();
    on_gui_thread([handler, controller] {
      handler->Invoke(S_OK, controller);
      handler->Release();
      // Drops the reference from creation. The Controller lives on if the handler took one of its
      // own, and ends here if not.
      controller->Release();
    });
    return S_OK;
  }
};

// Counts calls of the entry below, including those refused for a null handler; "fail-once" goes by
// it.
int g_environments = 0;

}  // namespace

// Runs on the GUI thread, from the control port.
json deliver_web_message(const std::wstring& text) {
  // True before the first controller and after Close. For the port's "message" this result goes
  // unread, as its reply is sent without waiting.
  if (g_view == nullptr) return json{{"error", "no web view"}};
  g_view->post_message(text);
  return json{{"delivered", true}};
}

json fail_renderer(int kind) {
  if (g_view == nullptr) return json{{"error", "no web view"}};
  // The number is passed on unchecked, so the test can also send kinds that have no name.
  g_view->fail_process(static_cast<ProcessFailedKind>(kind));
  return json{{"failed", kind}};
}

}  // namespace standin

using namespace standin;

// The runtime's entry, as the program's loader-free discovery calls it.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        BOOL custom_loader, int runtime_kind, LPCWSTR user_data_folder,
        IUnknown* environment_options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Comes before the control port, because a command arriving there may at once have work for the
  // GUI thread.
  start_gui_relay();
  start_control_port();
  const int attempt = ++g_environments;
  HMODULE self = nullptr;
  wchar_t module_path[MAX_PATH * 2] = L"";
  // Finds this library through the address of one of its own functions, since a null name would
  // give the program instead. The reference count is left alone, so there is nothing to free.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&start_browser_process), &self);
  GetModuleFileNameW(self, module_path, MAX_PATH * 2);
  // Which registration the program followed.
  recorder().set("module", utf8(module_path));
  recorder().append("environments",
                    json{{"custom_loader", custom_loader != FALSE},
                         {"runtime_kind", runtime_kind},
                         {"user_data_folder", user_data_folder ? utf8(user_data_folder) : ""},
                         {"options", environment_options != nullptr}});
  // Refused after the record is made, so the test sees the call and its arguments all the same.
  if (handler == nullptr) return E_POINTER;
  // Runs ahead of the mode checks, so the browser process is there even when the environment fails
  // or never comes.
  start_browser_process();
  const std::string& mode = options().environment;
  // Reports success but doesn't invoke the handler, which leaves the program waiting.
  if (mode == "never") return S_OK;
  handler->AddRef();
  // `attempt` starts at 1, so the first call fails and a second one succeeds.
  const bool fail = mode == "fail-once" && attempt == 1;
  on_gui_thread([handler, fail] {
    if (fail) {
      // The failure reaches the program through its handler, with a null environment; the entry
      // itself has returned S_OK.
      handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    } else {
      auto* environment = new Environment();
      handler->Invoke(S_OK, environment);
      // Gives up the creator's reference; the environment stays if the handler took its own.
      environment->Release();
    }
    // Matches the AddRef made before the task was queued, on both paths.
    handler->Release();
  });
  return S_OK;
}
