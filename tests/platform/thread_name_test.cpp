/*
 * Names a fresh thread and reads the name back from the system on that same thread, so the setter
 * is not checked against its own record.
 */
#include "backend/platform/thread_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace hvk {
namespace {

// The name as the system itself reports it for the calling thread.
std::string current_thread_name() {
#ifdef _WIN32
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time because older Windows versions lack this function, and a direct call
  // would keep the program from starting there.
  const auto describe = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (describe == nullptr) return "(no thread descriptions)";
  PWSTR wide = nullptr;
  if (FAILED(describe(GetCurrentThread(), &wide))) return "(unreadable)";
  std::string name;
  // Cutting each wide character to a byte is enough for an ASCII name.
  for (const wchar_t* c = wide; *c != L'\0'; ++c)
    name.push_back(static_cast<char>(*c));
  // The system allocated the string, and the caller has to free it.
  LocalFree(wide);
  return name;
#else
  // Linux allows 16 bytes including the final null; "game-monitor" needs 13.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
#endif
}

TEST(ThreadName, TheThreadCarriesItsName) {
  std::string seen;
  std::thread([&] {
    platform::set_current_thread_name("game-monitor");
    seen = current_thread_name();
  }).join();
  EXPECT_EQ(seen, "game-monitor");
}

}  // namespace
}  // namespace hvk
