// The desktop program: one instance per user, the shared state, the window
// with the embedded interface, then the GTK main loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/heap.hpp"
#include "commands/document_watch.hpp"
#include "doc_state/app_state.hpp"
#include "estimate_engine/estimate_engine.hpp"
#include "main/startup.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/https_fetch.hpp"
#include "runtime/task_pool.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "updater/installation.hpp"

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

class ShellStartupHost final : public brev::StartupHost {
public:
    explicit ShellStartupHost(brev::shell::Shell& shell) : shell_(shell) {}
    bool has_window(const std::string& label) override { return shell_.has_window(label); }
    bool focus_window(const std::string& label) override { return shell_.focus_window(label); }
    void emit(const std::string& event, const brev::Json& payload) override { shell_.app().emit(event, payload); }
    brev::Expected<std::filesystem::path, std::string> resource_dir() override {
        std::filesystem::path dir = brev::resource_dir();
        if (dir.empty()) return brev::fail(std::string("unknown path"));
        return dir;
    }

private:
    brev::shell::Shell& shell_;
};

struct ContextJob {
    std::optional<brev::shell::AppContext> context;
    std::string failure;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = brev::shell::generate_context(brev::shell::embedded_interface());
    } catch (...) {
        job->failure = brev::current_exception_text();
    }
    return nullptr;
}

// The context is built on a thread with a large stack of its own and waited
// for at once.
brev::shell::AppContext generate_context_on_large_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    ContextJob job;
    if (pthread_create(&thread, &attr, build_context, &job) != 0) {
        std::cerr << "unable to create thread with 8MiB stack" << std::endl;
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::cerr << "the generated context failed during its creation: " << job.failure << std::endl;
        std::exit(101);
    }
    return std::move(*job.context);
}

struct SecondInstanceWatch {
    brev::shell::InstanceListener* listener;
    ShellStartupHost* host;
    brev::AppState* state;
};

gboolean on_instance_ready(gint, GIOCondition, gpointer data) {
    auto* watch = static_cast<SecondInstanceWatch*>(data);
    if (auto message = watch->listener->accept_one())
        brev::on_second_instance(*watch->host, *watch->state, message->args, message->cwd);
    return G_SOURCE_CONTINUE;
}

std::string working_folder() {
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

}  // namespace

int main(int argc, char** argv) {
    brev::configure_heap();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::cout << "Brevantile: starting" << std::endl;
    // The project file is resolved here, by the process it was given to,
    // before it is kept or handed over.
    const std::string cwd = working_folder();
    const std::vector<std::string> args = brev::with_absolute_project_file({argv, argv + argc}, cwd);
    brev::shell::ShellOptions options;
    for (const auto& a : args)
        if (a == "--automation") options.automation = true;

    // One instance per user: a later start hands its arguments over and ends.
    std::optional<brev::shell::InstanceListener> listener;
    auto claim = brev::shell::claim_instance(brev::shell::instance_socket_path(), {args, cwd});
    if (!claim) {
        std::cerr << "[SingleInstance] " << claim.error() << "; going on as a separate instance" << std::endl;
    } else if (claim->handed_over) {
        return 0;
    } else {
        listener.emplace(std::move(*claim->listener));
    }

    brev::AppState state;
    auto runtime = std::make_unique<brev::Runtime>();

    gtk_init(&argc, &argv);
    // GTK takes the user's locale; numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");

    int status = 0;
    bool restart = false;
    {
        brev::shell::Shell shell(state, *runtime, generate_context_on_large_stack(), options);
        shell.create_configured_windows();
        ShellStartupHost host(shell);
        brev::setup_app(host, state, args);
        // The report's fonts and engine are ready before the first report is asked for.
        runtime->tasks().post([] {
            try {
                (void)brev::estimate::shared_estimate_world();
            } catch (...) {
                std::cerr << "[Setup] Preparing the estimate engine failed: " << brev::current_exception_text()
                          << std::endl;
            }
        });

        SecondInstanceWatch watch{listener ? &*listener : nullptr, &host, &state};
        const guint source = listener ? g_unix_fd_add(listener->fd(), G_IO_IN, on_instance_ready, &watch) : 0;
        status = shell.run();
        // A fetch from a slow host would hold a worker the exit waits for.
        brev::https::cancel_all_fetches();
        restart = shell.restart_requested();
        if (source != 0) g_source_remove(source);
        // Close never waits for queued work: queued jobs are dropped, running
        // ones are stopped between their pages, and what is still inside one
        // page after the grace is ended with the process. Their answers would
        // wait on the main loop, which no longer runs.
        if (!runtime->stop(brev::kCloseGrace)) {
            std::cout << "Brevantile: closing without waiting for the work still running" << std::endl;
            std::cout.flush();
            std::cerr.flush();
            if (!restart) std::_Exit(status);
            // The new program replaces this one, the running workers with it;
            // until then they keep the runtime they run on.
            (void)runtime.release();
        }
        runtime.reset();
        // The watcher's thread reports to the shell's event channel, which
        // ends with the shell.
        brev::forget_document_watches(state);
    }
    if (!restart) return status;
    listener.reset();  // the new process must find no running instance
    // An installed program restarts as the current version: an update may
    // have moved the pointer while this one ran.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string program = ec ? std::string("/proc/self/exe") : brev::updater::restart_program(self).string();
    char* fresh[] = {argv[0], nullptr};
    ::execv(program.c_str(), fresh);
    std::cerr << "[Shell] restart failed: " << program << ": " << std::strerror(errno) << std::endl;
    return 1;
}
