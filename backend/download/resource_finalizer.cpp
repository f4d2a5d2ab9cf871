/*
 * Finishes a downloaded resource in a fixed order: make the target folder, check the type by the
 * link's name, offer to flatten a nested mod package, move the file. The steps that refuse or end
 * the task throw, so the move is reached only when none did.
 */
#include "backend/download/resource_finalizer.hpp"

#include <stdexcept>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/download/file_placement.hpp"
#include "backend/download/link_name.hpp"
#include "backend/download/nested_package.hpp"
#include "backend/download/task_errors.hpp"

namespace hvk {

void ResourceFinalizer::finalize(DownloadTask& task, const std::filesystem::path& store_to,
                                 const std::optional<std::string>& accept_ext,
                                 std::stop_token stop) const {
  // A missing or blank `accept_ext` becomes an empty string, which switches off the type check.
  const std::string accepted = ascii_lower(trim(accept_ext.value_or("")));
  try {
    std::filesystem::create_directories(store_to.parent_path());
  } catch (const std::filesystem::filesystem_error& e) {
    throw file_error(e);
  }

  const std::string link_name = pick_original_name(task.final_url(), task.url());
  if (!link_name.empty() && !accepted.empty() && file_type_of(link_name) != accepted) {
    std::error_code ignored;
    std::filesystem::remove(task.dest(), ignored);
    throw TaskRejected("资源文件格式不正确（应为 " + accepted + "），已拒绝下载");
  }

  if (accepted == ".rwmod") {
    if (std::string top = detect_nested_package(task.dest()); !top.empty()) {
      // The question is opened before the status is announced, so an answer prompted by the
      // announcement cannot come ahead of it.
      task.begin_confirmation(top);
      mark_(task, TaskStatus::NEEDS_CONFIRM);
      const std::optional<std::string> answer = task.await_answer(confirm_wait_, stop);
      // An empty answer does not say why the wait ended. Stop and cancel are sorted out here; a
      // timeout falls through and counts as "keep".
      if (stop.stop_requested()) throw TaskAbandoned{};
      if (task.cancel_requested()) throw TaskCanceled{};
      if (answer.value_or("keep") == "fix") {
        try {
          flatten_nested_zip(task.dest(), top);
        } catch (const std::exception& e) {
          log_->warn("展平模组包 {} 失败（保持原样）：{}", path_text(task.dest()), e.what());
        }
      }
      // Catches a cancel that arrived while the package was being flattened, the last check before
      // the move.
      if (task.cancel_requested()) throw TaskCanceled{};
    }
  }

  move_into_place(task.dest(), store_to);
}

}  // namespace hvk
