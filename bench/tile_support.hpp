#pragma once
// Serving a page as the interface's sharp tiles through the page-image
// scheme, from a cold open, with a number of requests in flight; and what
// the core writes to standard error meanwhile.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "doc_state/app_state.hpp"
#include "main/page_scheme.hpp"

namespace brev::bench {

// The interface's sharp tiles: 512 pixels a side at zoom 3, 8 requests in
// flight.
constexpr float kZoom = 3.0f;
constexpr float kTilePx = 512.0f;
constexpr int kInFlight = 8;

// `mutool draw` of page `page_number` (from 1) at the tiles' resolution, in
// bands of the tiles' height on as many threads as requests are in flight.
inline std::string mutool_tile_bands(const std::filesystem::path& file, int page_number) {
    return "mutool draw -q -r " + std::to_string(static_cast<int>(kZoom * 72)) + " -B " +
           std::to_string(static_cast<int>(kTilePx)) + " -T " + std::to_string(kInFlight) +
           " -c rgba -F pam -o /dev/null '" + file.string() + "' " + std::to_string(page_number);
}

// The addresses of every tile of page `page` of document "sheet", `px`
// pixels a side at `zoom`, row by row.
inline std::vector<std::string> tile_paths(int page, float width, float height, float zoom, float px) {
    const float edge = px / zoom;
    std::vector<std::string> paths;
    char query[160];
    for (float y = 0; y < height; y += edge)
        for (float x = 0; x < width; x += edge) {
            std::snprintf(query, sizeof query, "?zoom=%g&x=%.4f&y=%.4f&w=%.4f&h=%.4f", zoom, x, y,
                          std::min(edge, width - x), std::min(edge, height - y));
            paths.push_back("/rgba/tile/sheet/" + std::to_string(page) + query);
        }
    return paths;
}

struct TileEngine {
    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};

    explicit TileEngine(const std::filesystem::path& sheet) {
        const auto a = call(env, "open_file", {{"id", "sheet"}, {"path", sheet.string()}});
        if (!a.ok) {
            std::cerr << "open_file failed: " << a.text << std::endl;
            std::exit(2);
        }
    }
    bool serve(const std::string& path) {
        return brev::handle_page_image_request(state, "brevantile://localhost" + path).status == 200;
    }
};

inline double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Served {
    double wall = 0, cpu = 0;
    std::size_t served = 0;
};

// Seconds to serve every tile from a cold open with `lanes` requests in
// flight, the processor seconds they took and how many were answered 200;
// each lane takes the next tile as soon as its last one is answered.
inline Served serve_all(const std::filesystem::path& sheet, const std::vector<std::string>& tiles, int lanes) {
    TileEngine e(sheet);
    std::atomic<std::size_t> next{0}, served{0};
    const double cpu_before = cpu_seconds();
    const double seconds = seconds_of([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < lanes; ++i)
            threads.emplace_back([&] {
                for (std::size_t t; (t = next.fetch_add(1)) < tiles.size();)
                    if (e.serve(tiles[t])) ++served;
            });
        for (auto& t : threads) t.join();
    });
    return {seconds, cpu_seconds() - cpu_before, served.load()};
}

// Standard error goes to a file while it lives; lines() reads what came.
class StderrToFile {
public:
    explicit StderrToFile(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        sink_ = std::fopen(file_.c_str(), "w");
        if (sink_) ::dup2(::fileno(sink_), 2);
    }
    ~StderrToFile() { restore(); }
    std::vector<std::string> lines() {
        restore();
        std::vector<std::string> out;
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
        if (sink_) std::fclose(sink_);
        sink_ = nullptr;
    }
    std::filesystem::path file_;
    int saved_ = -1;
    FILE* sink_ = nullptr;
};

}  // namespace brev::bench
