/*
 * Adding execute bits does nothing here, and both arguments are ignored.
 */
#include "backend/platform/file_mode.hpp"

namespace hvk::platform {

void add_execute_bits(const std::filesystem::path&, unsigned) {}

}  // namespace hvk::platform
