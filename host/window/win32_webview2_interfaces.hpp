/*
 * Gives the compiler the vtable layouts for calling the WebView2 runtime directly. Control runs as
 * a chain of asynchronous steps: CreateEnvironmentFn delivers an environment to its handler, the
 * environment delivers a controller bound to a parent window, and the controller hands out the
 * view, which leads to the settings and the events. Interfaces ending in Handler are implemented
 * by the program and called by the runtime; the others work the other way round. Inserting or
 * removing a method shifts the slots after it, so calls would land in the wrong function without a
 * compile error.
 */
#pragma once

// The few WebView2 COM interfaces the window uses, declared here from their published definitions
// so that the program needs no SDK file. Only the order of the virtual functions matters to the
// runtime: each interface lists every method up to the last one called, in the published order.
// Methods never called here take untyped arguments; they only hold their place.

#include <windows.h>
// After windows.h.
#include <objbase.h>

#include <cstdint>

// COM objects end through Release, never through a pointer to an interface, so interfaces have no
// virtual destructor (and must not: it would take a slot).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace hvk::webview2 {

// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
inline constexpr GUID IID_ENVIRONMENT_COMPLETED_HANDLER = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
inline constexpr GUID IID_CONTROLLER_COMPLETED_HANDLER = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {57213F19-00E6-49FA-8E07-898EA01ECBD2}
inline constexpr GUID IID_WEB_MESSAGE_RECEIVED_HANDLER = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};

// {D33A35BF-1C49-4F98-93AB-006E0533FE1C}
inline constexpr GUID IID_NAVIGATION_COMPLETED_HANDLER = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
// {79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}
inline constexpr GUID IID_PROCESS_FAILED_HANDLER = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

using EventToken = std::int64_t;
using Placeholder = void*;

// IUnknown fills slots 0 to 2, so these getters and setters take 3 to 18: put_IsScriptEnabled is
// slot 4, put_IsZoomControlEnabled slot 18. A getter has to stay even where only its setter is
// called.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};

// Handed to the program during a message event. The strings come back in memory that the caller
// frees with CoTaskMemFree.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Fails when the page posted something other than a string.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// COREWEBVIEW2_WEB_ERROR_STATUS: the few values read here.
enum class WebErrorStatus : int { UNKNOWN = 0, OPERATION_CANCELED = 14 };

// get_WebErrorStatus tells why get_IsSuccess gave FALSE. OPERATION_CANCELED is worth telling
// apart, because a navigation replaced by a newer one also completes without success.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// COREWEBVIEW2_PROCESS_FAILED_KIND: which of the runtime's processes ended.
enum class ProcessFailedKind : int {
  // The underlying type is fixed to int, so a kind beyond these three still fits the enum; code
  // that branches on it needs a path for other values.
  BROWSER_PROCESS_EXITED = 0,
  RENDER_PROCESS_EXITED = 1,
  RENDER_PROCESS_UNRESPONSIVE = 2,
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

// Declared early because the handlers below take the view as sender, while the view's add methods
// take those handlers.
struct ICoreWebView2;

// Implemented through the Handler template, whose argument types must match this Invoke exactly or
// its override does not compile.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// Slots run from 3 (get_Settings) to 35 (remove_WebMessageReceived). Dropping the
// add_ContentLoading pair, for example, would move Reload from slot 31 to 29, where the runtime
// has ExecuteScript.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Success here means only that the navigation was accepted; how it ended arrives through
  // NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(Placeholder, EventToken*) = 0;
  // The published token is a struct around one 64-bit integer. On x64 it is passed by value just
  // as the plain integer is, so EventToken can stand for it.
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken) = 0;
  // The view adds its own reference to the handler. A Handler object starts with one reference
  // that belongs to its creator, who still has to release it after this call.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) = 0;
  // The completion handler may be null: the result is never used.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, Placeholder handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int, Placeholder, Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;
};

// Slots 3 to 25. The controller ties the view to its parent window: visibility, bounds, focus and
// lifetime go through here, page content through the view.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // Measured in the parent's client coordinates, so a view filling the window starts at 0, 0. The
  // view does not follow the parent's size by itself; a resize needs a new call.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;
  // 0: programmatic.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(Placeholder, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// The result must be checked before the controller is used. The controller is borrowed for the
// call, and ComRef::reset stores a pointer without AddRef, so a handler that keeps it has to call
// AddRef first.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

// Lists one method, slot 3, of a longer interface: cutting the tail of a vtable moves no slot,
// whereas a gap in the middle would.
struct ICoreWebView2Environment : IUnknown {
  // The returned HRESULT only tells whether the request was taken; the controller, or the failure,
  // comes later to the handler on the calling thread, which must pump messages for that to happen.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// Like the controller's handler: result first, then AddRef to keep the environment after Invoke
// returns.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                           ICoreWebView2Environment* environment) = 0;
};

// The export of the runtime's EmbeddedBrowserWebView.dll that the official loader calls: a custom
// loader flag, the runtime kind (0: installed Evergreen runtime), the user data folder, the
// environment options (may be null) and the completion handler.
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(
    BOOL custom_loader, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace hvk::webview2

#pragma GCC diagnostic pop
