/*
 * Default folders for an application handle, taken from the process-wide path functions unless a
 * subclass overrides them.
 */
#include "runtime/app_handle.hpp"

#include "runtime/app_paths.hpp"

namespace brev {

Expected<std::filesystem::path, std::string> AppHandle::app_data_dir() const { return brev::app_data_dir(); }
std::filesystem::path AppHandle::resource_dir() const { return brev::resource_dir(); }

}  // namespace brev
