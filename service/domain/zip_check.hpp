#pragma once

// Whether uploaded bytes are a ZIP archive that libzip opens with its consistency checks and that
// holds at least one member: the test every ".rwmod" upload passes.

#include <string>

namespace hvk::service {

bool is_usable_zip(const std::string& bytes);

}  // namespace hvk::service
