#pragma once
// What commands may ask of the running application: its folders and a way to
// send events to the interface. The desktop shell and the command harness
// each provide one.
#include <filesystem>
#include <string>

#include "common/expected.hpp"
#include "common/json_text.hpp"

namespace brev {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual Expected<std::filesystem::path, std::string> app_data_dir() const;
    virtual std::filesystem::path resource_dir() const;
    // Sends an event to every window; may be called from any thread.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    // Sends an event to the window with that label; may be called from any thread.
    virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
};

}  // namespace brev
