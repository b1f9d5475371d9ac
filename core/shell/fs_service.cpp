#include "shell/fs_service.hpp"

#include <sodium.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/files.hpp"

namespace brev::shell {
namespace fs = std::filesystem;

namespace {

using Result = Expected<Json, std::string>;

// Interface files are project documents and images; anything larger is a
// mistake, not a file to pull into the page.
constexpr std::size_t kReadLimit = std::size_t{1} << 30;

Expected<std::string, std::string> text_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string())
        return fail(std::string("missing required key ") + key);
    return args[key].get<std::string>();
}

std::string option_text(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) return {};
    const Json& o = args["options"];
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

bool option_flag(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) return false;
    const Json& o = args["options"];
    return o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

Expected<fs::path, std::string> scoped_path(const FsScope& scope, const Json& args, const char* key,
                                            const char* base_key = "baseDir") {
    auto path = text_arg(args, key);
    if (!path) return fail(path.error());
    return scope.resolve(*path, option_text(args, base_key));
}

std::string failure(const char* what, const fs::path& p, const std::string& cause) {
    return std::string("failed to ") + what + " " + p.string() + ": " + cause;
}

Expected<std::string, std::string> read_whole(const fs::path& p) {
    auto r = read_file_bounded(p, kReadLimit);
    if (!r) return fail(failure("read", p, r.error()));
    if (r->truncated) return fail(failure("read", p, "file is larger than 1 GiB"));
    return std::move(r->bytes);
}

Result write_bytes(const fs::path& p, const std::string& bytes) {
    auto w = write_file_atomic(p, bytes);
    if (!w) return fail(failure("write", p, w.error()));
    return Json(nullptr);
}

std::string to_base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

Expected<std::string, std::string> from_base64(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail(std::string("contents are not valid Base64"));
    out.resize(len);
    return out;
}

Result op_exists(const FsScope& scope, const Json& args) {
    auto p = scoped_path(scope, args, "path");
    if (!p) return fail(p.error());
    std::error_code ec;
    return Json(fs::symlink_status(*p, ec).type() != fs::file_type::not_found && !ec);
}

Result op_mkdir(const FsScope& scope, const Json& args) {
    auto p = scoped_path(scope, args, "path");
    if (!p) return fail(p.error());
    std::error_code ec;
    if (option_flag(args, "recursive")) {
        fs::create_directories(*p, ec);
    } else if (!fs::create_directory(*p, ec) && !ec) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) return fail(failure("create folder", *p, ec.message()));
    return Json(nullptr);
}

Result op_read_file(const FsScope& scope, const Json& args, bool text) {
    auto p = scoped_path(scope, args, "path");
    if (!p) return fail(p.error());
    auto bytes = read_whole(*p);
    if (!bytes) return fail(bytes.error());
    if (text) return Json(valid_utf8(*bytes));
    return Json(to_base64(*bytes));
}

Result op_write_file(const FsScope& scope, const Json& args, bool text) {
    auto p = scoped_path(scope, args, "path");
    if (!p) return fail(p.error());
    auto contents = text_arg(args, "contents");
    if (!contents) return fail(contents.error());
    if (text) return write_bytes(*p, *contents);
    auto bytes = from_base64(*contents);
    if (!bytes) return fail(failure("write", *p, bytes.error()));
    return write_bytes(*p, *bytes);
}

Result op_remove(const FsScope& scope, const Json& args) {
    auto p = scoped_path(scope, args, "path");
    if (!p) return fail(p.error());
    std::error_code ec;
    const bool recursive = option_flag(args, "recursive");
    if (recursive) {
        if (fs::remove_all(*p, ec) == 0 && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (!fs::remove(*p, ec) && !ec) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec) return fail(failure("remove", *p, ec.message()));
    return Json(nullptr);
}

Result op_rename(const FsScope& scope, const Json& args) {
    auto from = scoped_path(scope, args, "oldPath", "oldPathBaseDir");
    if (!from) return fail(from.error());
    auto to = scoped_path(scope, args, "newPath", "newPathBaseDir");
    if (!to) return fail(to.error());
    std::error_code ec;
    fs::rename(*from, *to, ec);
    if (ec) return fail(failure("rename", *from, ec.message()));
    return Json(nullptr);
}

Result op_read_dir(const FsScope& scope, const Json& args) {
    auto p = scoped_path(scope, args, "path");
    if (!p) return fail(p.error());
    std::error_code ec;
    Json entries = Json::array();
    for (fs::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        const auto link = it->symlink_status(type_ec);
        const auto target = it->status(type_ec);
        Json e = Json::object();
        e["name"] = valid_utf8(it->path().filename().string());
        e["isDirectory"] = fs::is_directory(target);
        e["isFile"] = fs::is_regular_file(target);
        e["isSymlink"] = fs::is_symlink(link);
        entries.push_back(std::move(e));
    }
    if (ec) return fail(failure("read folder", *p, ec.message()));
    return entries;
}

}  // namespace

Expected<Json, std::string> fs_operation(const FsScope& scope, const std::string& op, const Json& args) {
    if (op == "exists") return op_exists(scope, args);
    if (op == "mkdir") return op_mkdir(scope, args);
    if (op == "read_file") return op_read_file(scope, args, false);
    if (op == "read_text_file") return op_read_file(scope, args, true);
    if (op == "write_file") return op_write_file(scope, args, false);
    if (op == "write_text_file") return op_write_file(scope, args, true);
    if (op == "remove") return op_remove(scope, args);
    if (op == "rename") return op_rename(scope, args);
    if (op == "read_dir") return op_read_dir(scope, args);
    return fail("plugin:fs|" + op + " is not available in this application");
}

}  // namespace brev::shell
