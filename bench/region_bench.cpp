// Region text of framed rows and blocks on scans against the tesseract
// command at the scan's 300 pixels per inch on the area read (the frame, 30
// points more on the left, 10 above and below), without the words that the
// area's edge cuts: the program drops them, so the reference holds none
// either (on generated sheets the text wholly inside is drawn alone; on
// real scans the command's words that reach the edge are left out). Both run single-threaded (OMP_THREAD_LIMIT=1 for the
// command, the program's engines keep Tesseract's OpenMP on their thread).
// Printed: similarity after lower-casing and dropping spaces, the longest
// run of characters the command does not read, decimal points kept, the
// time of the region command against the command's on the area's crop, and
// the similarity and longest run with the words of both in any order.
// Generated forms first, then the real scans of ../shared/corpus when it is
// there. Exits non-zero when a target is missed.
#include <mupdf/fitz.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "corpus.hpp"
#include "doc_state/app_state.hpp"
#include "runtime/task_pool.hpp"
#include "tests/support/ruled_scans.hpp"
#include "tests/support/text_similarity.hpp"

namespace {

namespace fx = brev::testing;
using brev::Json;
using brev::bench::best_seconds;
using brev::bench::call;
using brev::bench::QuietApp;
using brev::bench::report;

constexpr float kZoom = 3;
constexpr int kRuns = 3;

Json framed(const std::string& id, int page, const fx::PageArea& a) {
    return {{"id", id},
            {"pageIdx", page},
            {"x", (a.x + 30) * kZoom},
            {"y", (a.y + 10) * kZoom},
            {"width", (a.w - 30) * kZoom},
            {"height", (a.h - 20) * kZoom},
            {"zoom", kZoom}};
}

std::size_t points_in(const std::string& t) { return static_cast<std::size_t>(std::count(t.begin(), t.end(), '.')); }

struct Bench {
    brev::CommandEnv& env;
    bool met = true;
    std::vector<std::string> summary;  // one line per crop

    std::string region(const std::string& id, int page, const fx::PageArea& a, double& seconds) {
        std::string text;
        brev::bench::QuietStdout quiet;
        seconds = best_seconds(kRuns, [&] {
            const auto answer = call(env, "extract_region_text", framed(id, page, a));
            text = answer.ok ? Json::parse(answer.text).get<std::string>() : "<" + answer.text + ">";
        });
        return text;
    }

    void judge(const std::string& name, const std::string& program, const std::string& reference, double program_s,
               double command_s) {
        const fx::Likeness l = fx::likeness(program, reference);
        const std::size_t want = points_in(fx::squeezed(reference)), kept = points_in(fx::squeezed(program));
        std::printf("%s\n  program: %s\n  command: %s\n", name.c_str(), fx::squeezed(program).c_str(),
                    fx::squeezed(reference).c_str());
        met &= report("  similarity to the tesseract command", l.similarity, 0.90, "", brev::bench::Bound::AtLeast);
        met &= report("  longest run it does not read (\"" + l.junk + "\")", static_cast<double>(l.longest_junk), 9,
                      " ch");
        met &= report("  decimal points kept of " + std::to_string(want), static_cast<double>(kept),
                      static_cast<double>(want), "", brev::bench::Bound::AtLeast);
        met &= report("  region command / tesseract command", program_s / command_s, 1.5);
        // Beside it, not instead: the words in any order, where the command
        // reads a row's cells in another order than the program.
        const fx::Likeness any_order = fx::likeness(fx::sorted_words(program), fx::sorted_words(reference));
        std::printf("  with the words in any order: similarity %.2f, longest run %zu (\"%s\")\n",
                    any_order.similarity, any_order.longest_junk, any_order.junk.c_str());
        char line[200];
        std::snprintf(line, sizeof line, "%-64.64s %5.2f %5zu %4zu/%-3zu %6.2f %5.2f %5zu", name.c_str(),
                      l.similarity, l.longest_junk, kept, want, program_s / command_s, any_order.similarity,
                      any_order.longest_junk);
        summary.push_back(line);
    }
};

// The command's time on an image file, with its own start, as a user runs it.
double command_seconds(const std::filesystem::path& image) {
    return best_seconds(kRuns, [&] { fx::tesseract_command(image); });
}

// An area of a page rendered in gray at 300 pixels per inch, as a PGM.
bool write_area_pgm(const std::string& pdf, int page, const fx::PageArea& a, const std::filesystem::path& out) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return false;
    fz_register_document_handlers(ctx);
    fz_document* volatile doc = nullptr;
    fz_page* volatile p = nullptr;
    fz_pixmap* volatile pix = nullptr;
    fz_device* volatile dev = nullptr;
    volatile bool ok = true;
    fz_try(ctx) {
        doc = fz_open_document(ctx, pdf.c_str());
        p = fz_load_page(ctx, doc, page);
        const fz_matrix ctm = fz_scale(300.0f / 72, 300.0f / 72);
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_make_rect(a.x, a.y, a.x + a.w, a.y + a.h), ctm));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), box, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, p, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
        fz_save_pixmap_as_pnm(ctx, pix, out.c_str());
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, p);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) ok = false;
    fz_drop_context(ctx);
    return ok;
}

struct CorpusArea {
    const char* name;
    int page;
    float x0, y0, x1, y1;  // the framed box in page points
};

// Rows and blocks of the letter scans, framed by looking at their renders.
const CorpusArea kCorpusAreas[] = {
    {"review table: row 1, border to border", 5, 66, 304, 600, 318},
    {"review table: row 4, border to border", 5, 66, 346.3f, 600, 360.7f},
    {"review table: four reviewers inside their cells", 5, 346, 306, 484, 359},
    {"review table: whole", 5, 66, 290, 600, 389},
    {"comments: a row with a decimal number", 7, 72, 218, 600, 238},
    {"comments: a typed paragraph", 7, 72, 273, 540, 309},
    {"comments: the note row with its date", 7, 72, 193, 600, 211},
    {"instructions: a block of typed text", 1, 80, 405, 570, 540},
    {"application: business space rows, typed and handwritten", 0, 62, 452, 330, 503},
    {"application: business name and address, handwritten", 0, 62, 335, 330, 415},
    {"application: contact, handwritten", 0, 330, 335, 600, 415},
};

// The size in pixels of a PGM that write_area_pgm wrote.
bool pgm_size(const std::filesystem::path& image, int& width, int& height) {
    std::FILE* f = std::fopen(image.c_str(), "rb");
    if (!f) return false;
    const bool ok = std::fscanf(f, "P5 %d %d", &width, &height) == 2;
    std::fclose(f);
    return ok;
}

}  // namespace

int main() {
    brev::configure_heap();
    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
    Bench bench{env};
    const auto dir = std::filesystem::temp_directory_path() / ("region_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    int n = 0;
    for (const fx::RuledScan& scan : fx::ruled_scans()) {
        const std::string id = "generated" + std::to_string(n++);
        const auto pdf = dir / (id + ".pdf");
        fx::write_scan_pdf(pdf, {scan.sheet});
        call(env, "open_file", {{"id", id}, {"path", pdf.string()}});
        for (const fx::FramedArea& f : scan.areas) {
            double program_s = 0;
            const std::string program = bench.region(id, 0, f.area, program_s);
            const auto crop = dir / "crop.pgm";
            // Beside the reference, the command on the whole crop as drawn,
            // the cut rows around included.
            const std::string drawn = fx::reference_reading(scan.sheet, f.area, crop, fx::Reference::Drawn);
            std::printf("  like the command on the crop as drawn: %.2f (%s)\n",
                        fx::likeness(program, drawn).similarity, fx::squeezed(drawn).c_str());
            const std::string reference =
                fx::reference_reading(scan.sheet, f.area, dir / "inside.pgm", fx::Reference::WhollyInside);
            bench.judge("generated " + f.name, program, reference, program_s, command_seconds(crop));
        }
    }

    const std::string corpus = (brev::bench::corpus_folder() / "scan-letter-pages.pdf").string();
    if (!std::filesystem::exists(corpus)) {
        std::printf("letter scans: skipped: no real drawings\n");
    } else {
        call(env, "open_file", {{"id", "letters"}, {"path", corpus}});
        for (const CorpusArea& c : kCorpusAreas) {
            const fx::PageArea area = fx::area_of_frame(c.x0, c.y0, c.x1, c.y1);
            double program_s = 0;
            const std::string program = bench.region("letters", c.page, area, program_s);
            const auto crop = dir / "letters.pgm";
            int width = 0, height = 0;
            if (!write_area_pgm(corpus, c.page, area, crop) || !pgm_size(crop, width, height)) {
                std::printf("%s: cannot render the crop\n", c.name);
                bench.met = false;
                continue;
            }
            const std::string as_scanned = fx::tesseract_command(crop);
            std::printf("  like the command on the crop, cut words included: %.2f (%s)\n",
                        fx::likeness(program, as_scanned).similarity, fx::squeezed(as_scanned).c_str());
            const std::string reference = fx::tesseract_whole_words(crop, width, height);
            bench.judge(std::string("letter scans, page ") + std::to_string(c.page + 1) + ", " + c.name, program,
                        reference, program_s, command_seconds(crop));
        }
    }
    std::filesystem::remove_all(dir);
    std::printf("\n%-64s %5s %5s %8s %6s %5s %5s   (load %s)\n", "crop", "like", "junk", "points", "time",
                "any", "junk", brev::bench::load_average().c_str());
    for (const std::string& line : bench.summary) std::printf("%s\n", line.c_str());
    return bench.met ? 0 : 1;
}
