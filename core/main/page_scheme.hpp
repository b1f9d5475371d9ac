#pragma once
// The "brevantile" page-image scheme as a pure function of the state and the
// request address, so the shell and the harness serve it alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "doc_state/app_state.hpp"

namespace brev {

// The bytes of an answer, shared with the cache entry they were stored as.
// Entries never change once stored, so an answer stays independent of later
// stores and evictions without a copy of a frame of tens of megabytes.
class SchemeBody {
public:
    SchemeBody() = default;
    explicit SchemeBody(ImageBytes bytes) : bytes_(std::move(bytes)) {}

    const std::uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
    std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
    bool empty() const { return size() == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size(); }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    // The buffer itself, for handing on without a copy; null when empty.
    const ImageBytes& shared() const { return bytes_; }

private:
    ImageBytes bytes_;
};

struct SchemeResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    SchemeBody body;
};

// Raw RGBA frames cross to the web view as they are, or deflated when the
// request's Accept names the deflated type: a page image is mostly paper, so
// a tenth of the bytes cross, and the web view inflates them natively.
enum class FrameEncoding { Raw, Deflated };
inline constexpr const char* kRgbaType = "application/x-mupdf-rgba";
inline constexpr const char* kDeflatedRgbaType = "application/x-mupdf-rgba-deflate";
// A deflated frame's raw length, so the reader inflates into one block of the
// right size instead of growing and copying its buffer all the way.
inline constexpr const char* kFrameBytesHeader = "X-Frame-Bytes";

// The encoding a request's Accept header asks for; none or any other asks for raw frames.
FrameEncoding frame_encoding_accepted(const char* accept);

SchemeResponse handle_page_image_request(AppState& state, const std::string& uri,
                                         FrameEncoding encoding = FrameEncoding::Raw);

}  // namespace brev
