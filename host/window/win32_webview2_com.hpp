#pragma once

// The COM pieces the WebView2 window is built from: references that release themselves, handlers
// around functions, the thread's apartment, and error codes as text.

#include <windows.h>
// After windows.h.
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "host/window/win32_webview2_interfaces.hpp"

namespace hvk::webview2 {

// An HRESULT as its code and the system's text for it.
std::string hresult_text(HRESULT result);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// One COM completion or event handler around a function; the runtime holds it by reference count.
template <typename Interface, const GUID& HANDLER_IID, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, HANDLER_IID)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return invoke_(args...);
    } catch (...) {
      // Nothing may cross back into the runtime.
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(Args...)> invoke_;
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

using EnvironmentHandler =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            IID_ENVIRONMENT_COMPLETED_HANDLER, HRESULT, ICoreWebView2Environment*>;
using ControllerHandler =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            IID_CONTROLLER_COMPLETED_HANDLER, HRESULT, ICoreWebView2Controller*>;
using MessageHandler =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, IID_WEB_MESSAGE_RECEIVED_HANDLER,
            ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationHandler =
    Handler<ICoreWebView2NavigationCompletedEventHandler, IID_NAVIGATION_COMPLETED_HANDLER,
            ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailedHandler =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_PROCESS_FAILED_HANDLER, ICoreWebView2*,
            ICoreWebView2ProcessFailedEventArgs*>;

// A COM reference released when it goes.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  void reset(T* object = nullptr) {
    if (object_ != nullptr) object_->Release();
    object_ = object;
  }
  T** put() {
    reset();
    return &object_;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// The thread's single-threaded apartment, for as long as the window runs. Throws BackendError when
// the thread cannot enter one.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment() { CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace hvk::webview2
