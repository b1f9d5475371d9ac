// The updater service, "plugin:updater|check", "|download" and "|install".
#include <iostream>

#include "runtime/task_pool.hpp"
#include "shell/shell_impl.hpp"

namespace brev::shell {
namespace {

constexpr const char* kDownloadEvent = "updater-download";

using Result = Expected<Json, std::string>;

Json offered_json(const updater::OfferedUpdate& u) {
    return Json{{"version", u.version}, {"currentVersion", u.current_version}, {"date", u.date}, {"body", u.body}};
}

Result run_updater(Shell::Impl& shell, const std::string& op, bool& restart) {
    if (op == "check") {
        BREV_TRY(offered, shell.updates.check());
        return *offered ? offered_json(**offered) : Json(nullptr);
    }
    if (op == "download") {
        BREV_TRY_VOID(
            shell.updates.download([&shell](const Json& e) { shell.app.emit_to("main", kDownloadEvent, e); }));
        return Json(nullptr);
    }
    if (op == "install") {
        BREV_TRY(installed, shell.updates.install());
        std::cerr << "[Updater] installed version " << *installed << ", restarting" << std::endl;
        restart = true;
        return Json(nullptr);
    }
    return fail("plugin:updater|" + op + " is not available in this application");
}

}  // namespace

// The permission rules have already kept this to the main window.
void Shell::Impl::handle_updater_call(const std::string& op, ReplyPtr reply) {
    updater_queue.post([this, op, reply]() mutable {
        bool restart_after = false;
        Result r = fail(std::string("plugin:updater|") + op + " failed");
        try {
            r = run_updater(*this, op, restart_after);
        } catch (...) {
            r = fail("plugin:updater|" + op + " failed: " + current_exception_text());
        }
        ReplyPtr held = std::move(reply);
        Shell::on_main_loop([this, held = std::move(held), r = std::move(r), restart_after]() {
            if (r)
                held->resolve(*r);
            else
                held->reject(r.error());
            // The new version starts once this one has let go of its window
            // and its instance socket (see main).
            if (restart_after) {
                restart = true;
                quit(0);
            }
        });
    });
}

}  // namespace brev::shell
