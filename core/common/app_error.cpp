/*
 * Gives an application error the text shown to the user, and reports a NUL byte in text as an
 * invalid-path error.
 */
#include "common/app_error.hpp"

namespace brev {

std::string AppError::display() const {
    switch (kind_) {
        case Kind::PdfOperation: return "PDF operation failed: " + detail_;
        case Kind::FileNotFound: return "File not found: " + detail_;
        case Kind::FileLocked: return "File is locked by another program. Please close it and try again.";
        case Kind::InvalidPath: return "Invalid path: " + detail_;
        case Kind::StateLock: return "Failed to acquire state lock";
        case Kind::DocumentNotFound: return "Document not found: " + detail_;
        case Kind::Validation: return "Validation error: " + detail_;
        case Kind::Internal: return "Internal error: " + detail_;
    }
    // Reached only if kind_ holds a value outside the enumeration; a switch without a default lets
    // the compiler warn when a new kind has no case.
    return "Internal error: " + detail_;
}

std::optional<AppError> nul_byte_error(std::string_view text) {
    const auto pos = text.find('\0');
    if (pos == std::string_view::npos) return std::nullopt;
    // The position counts bytes from zero: a NUL right after "ab" is reported at position 2.
    return AppError::invalid_path("nul byte found in provided data at position: " + std::to_string(pos));
}

}  // namespace brev
