#pragma once

// The result record of a mod or map download start, the same for both catalogs.

#include "backend/core/json.hpp"
#include "backend/download/resource_downloads.hpp"

namespace hvk {

// {ok, task_id, folder} when started; {ok false, error, installed true} when installed; {ok false,
// error} while a task of the same name runs or when there is no folder for the partial file.
json resource_start_record(const ResourceStart& start);

}  // namespace hvk
