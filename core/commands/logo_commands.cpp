// The company logo: one PNG in "estimate-assets", re-encoded from whatever
// image the user picked.
#include "commands/logo_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/logo_image.hpp"
#include "common/files.hpp"

namespace brev::commands {
namespace fs = std::filesystem;

namespace {

// 10 MiB (10 × 1024 × 1024), applied to the size stat reports and again as the bound of the read
// itself.
constexpr std::uint64_t kLogoMaxBytes = 10485760;
// One fixed name: an import replaces the previous logo whatever the picked file was called, and a
// delete needs no record of the source.
constexpr const char* kLogoFileName = "company-logo.png";

// The text after the last dot of the last component; a name whose only dot
// leads (".png") has none, one ending in a dot has an empty one.
std::optional<std::string> path_extension(const std::string& path) {
    // Cutting at the slash first keeps a dot in a directory name from counting: "a.b/logo" has no
    // extension, while "a.b/logo.old.PNG" gives "PNG".
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Folds only A to Z, so "photo.JPEG" passes in any locale. The name is just an early filter:
// decode_image goes by the bytes, so JPEG data named .png still imports.
bool has_logo_extension(const std::string& path) {
    auto ext = path_extension(path);
    if (!ext || !is_valid_utf8(*ext)) return false;
    for (char& c : *ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* allowed : {"png", "jpg", "jpeg", "webp", "bmp", "gif"})
        if (*ext == allowed) return true;
    return false;
}

// Import and delete both get the directory here, so a delete can create it too. Any stat failure
// leads to the create attempt, and the error reported is then the one from create_directories.
AppResult<fs::path> estimate_assets_dir(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return fail(AppError::internal("Failed to get app data dir: " + data.error()));
    const fs::path dir = *data / "estimate-assets";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return fail(AppError::internal("Failed to create logo directory: " + ec.message()));
    }
    return dir;
}

// A file system path may hold arbitrary bytes while JSON text must be UTF-8, hence valid_utf8.
// Width and height are those of the decoded source, in pixels.
Json logo_info(const fs::path& stored, const DecodedImage& image) {
    Json info = Json::object();
    info["path"] = valid_utf8(stored.string());
    info["fileName"] = kLogoFileName;
    info["mimeType"] = "image/png";
    info["width"] = image.width;
    info["height"] = image.height;
    return info;
}

// The cheap checks on name, type and size come before the read and the decode. The assets
// directory is touched only once the image has decoded, so a refused file leaves the stored logo
// as it was.
AppResult<Json> import_company_logo_file(const AppHandle& app, const std::string& source) {
    if (!has_logo_extension(source))
        return fail(AppError::validation("Company logo must be a PNG, JPG, WebP, BMP, or GIF image."));
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return fail(AppError::file_not_found("Company logo not found: " + errno_text(errno)));
    // stat follows symbolic links, so a link to a regular file is accepted. A directory or pipe
    // stops here, before its size is used or a read could block on it.
    if (!S_ISREG(st.st_mode)) return fail(AppError::validation("Company logo path is not a file."));
    if (static_cast<std::uint64_t>(st.st_size) > kLogoMaxBytes)
        return fail(AppError::validation("Company logo must be smaller than 10 MB."));
    // One bounded read: a file that grew since the size check cannot slip past it.
    auto read = read_file_bounded(source, kLogoMaxBytes);
    if (!read) return fail(AppError::internal("Failed to read company logo: " + read.error()));
    if (read->truncated) return fail(AppError::validation("Company logo must be smaller than 10 MB."));
    auto image = decode_image(read->bytes);
    if (!image) return fail(AppError::validation("Could not decode logo image: " + image.error()));
    BREV_TRY(dir, estimate_assets_dir(app));
    // The whole PNG exists in memory before the write starts, so an encoder failure never touches
    // the stored file.
    auto png = encode_png(*image);
    if (!png) return fail(AppError::internal("Failed to save company logo: " + png.error()));
    const fs::path stored = *dir / kLogoFileName;
    auto written = write_file_atomic(stored, *png);
    if (!written) return fail(AppError::internal("Failed to save company logo: " + written.error()));
    return logo_info(stored, *image);
}

AppResult<void> delete_company_logo_file(const AppHandle& app) {
    BREV_TRY(dir, estimate_assets_dir(app));
    const fs::path stored = *dir / kLogoFileName;
    // A logo that is already gone counts as deleted, so repeating the command succeeds.
    if (::unlink(stored.c_str()) != 0 && errno != ENOENT)
        return fail(AppError::internal("Failed to delete company logo: " + errno_text(errno)));
    return {};
}

}  // namespace

CommandResult import_company_logo(CommandEnv& env, std::string source_path) {
    return answer(import_company_logo_file(env.app, source_path));
}

CommandResult delete_company_logo(CommandEnv& env) { return answer(delete_company_logo_file(env.app)); }

}  // namespace brev::commands
