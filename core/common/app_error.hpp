#pragma once
// The application error: eight kinds, each shown to the interface only as its
// display text.
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brev {

class AppError {
public:
    enum class Kind {
        PdfOperation,
        FileNotFound,
        FileLocked,
        InvalidPath,
        StateLock,
        DocumentNotFound,
        Validation,
        Internal
    };

    static AppError pdf_operation(std::string d) { return {Kind::PdfOperation, std::move(d)}; }
    static AppError file_not_found(std::string d) { return {Kind::FileNotFound, std::move(d)}; }
    static AppError file_locked() { return {Kind::FileLocked, {}}; }
    static AppError invalid_path(std::string d) { return {Kind::InvalidPath, std::move(d)}; }
    static AppError state_lock() { return {Kind::StateLock, {}}; }
    static AppError document_not_found(std::string d) { return {Kind::DocumentNotFound, std::move(d)}; }
    static AppError validation(std::string d) { return {Kind::Validation, std::move(d)}; }
    static AppError internal(std::string d) { return {Kind::Internal, std::move(d)}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    std::string display() const;

private:
    AppError(Kind k, std::string d) : kind_(k), detail_(std::move(d)) {}
    Kind kind_;
    std::string detail_;
};

// InvalidPath with "nul byte found in provided data at position: N" when
// `text` holds a NUL: the file-system calls would stop there and name
// another file.
std::optional<AppError> nul_byte_error(std::string_view text);

template <class T>
using AppResult = Expected<T, AppError>;

}  // namespace brev
