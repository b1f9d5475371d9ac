/*
 * Turns image bytes into a DecodedImage and a DecodedImage back into PNG bytes. decode_image picks
 * one decoder by the leading bytes, and each decoder passes the dimensions its header declares
 * through check_declared_size before it decodes pixels. The WebP, GIF and BMP paths fill the pixel
 * buffer themselves, while PNG and JPEG share decode_with and the common codecs. Rows lie one
 * after another without padding, colours in RGB or RGBA order, and encode_png relies on that
 * layout when it computes where a row starts. Faults come back as text.
 */
#include "commands/logo_image.hpp"

#include <gif_lib.h>
#include <webp/decode.h>

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "estimate_engine/report_image.hpp"
#include "image_codec/jpeg_codec.hpp"
#include "image_codec/png_codec.hpp"

namespace brev {
namespace {

// substr cuts its count to what is there, so input shorter than the signature compares unequal
// instead of throwing.
bool starts_with(std::string_view bytes, std::string_view sig) { return bytes.substr(0, sig.size()) == sig; }

// The caller guarantees that at + 3 is inside the view. The cast to unsigned char matters where
// char is signed: 0x80 would otherwise widen to 0xFFFFFF80 and spoil the upper bytes. Bytes 2C 01
// 00 00 give 300.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Refuses a header that declares more pixel memory than a decode may use,
// or a logo larger than an estimate prints, before any pixels are decoded.
Expected<void, std::string> check_declared_size(std::uint64_t w, std::uint64_t h, std::uint64_t bytes_per_pixel) {
    if (w == 0 || h == 0) return fail(std::string("image has zero width or height"));
    const std::string size = "image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels";
    // Both sides are tested before the product, which then stays at or below 2^58 and cannot wrap.
    // Dividing the limit avoids a second multiplication: at 4 bytes a pixel it allows 134217728
    // pixels, so 20000x20000 (400 million) is refused.
    if (w > kLogoDecodeLimit || h > kLogoDecodeLimit || w * h > kLogoDecodeLimit / bytes_per_pixel)
        return fail(size + " exceeds the decoder's memory limit of 512 MiB");
    if (w > estimate::kMaxImageSide || h > estimate::kMaxImageSide || w * h > estimate::kMaxImagePixels)
        return fail(size + " is larger than an estimate can print (at most " + std::to_string(estimate::kMaxImageSide) +
                    " pixels a side and " + std::to_string(estimate::kMaxImagePixels) + " pixels in all)");
    return {};
}

// ---- PNG and JPEG ----

Expected<DecodedImage, std::string> decode_with(std::string_view bytes, bool png) {
    // The size check is handed over as a callback on the header, with the bytes per pixel the
    // codec needs while working. It fills img through the target, so img has to outlive the call.
    DecodedImage img;
    const RowTarget target = into_image(
        img, [](const ImageHeader& h) { return check_declared_size(h.width, h.height, h.working_bytes_per_pixel); });
    auto decoded = png ? decode_png(bytes, PngLayout::Stored, target) : decode_jpeg(bytes, JpegLayout::Stored, target);
    if (decoded) return img;
    const CodecFault& fault = decoded.error();
    switch (fault.kind) {
        // This text is passed on without a format prefix; only the corrupt case falls through to
        // the "JPEG: " or "PNG: " wording.
        case CodecFault::Kind::Refused: return fail(fault.text);
        case CodecFault::Kind::NoCodec: return fail(std::string("out of memory"));
        case CodecFault::Kind::Corrupt: break;
    }
    if (!png) return fail("JPEG: " + fault.text);
    return fail(fault.text.empty() ? std::string("corrupt PNG data") : "PNG: " + fault.text);
}

// The counterpart of le32 for PNG, which stores its integers with the high byte first. The same
// precondition holds: four bytes must be there from `at` on.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// After the 8-byte signature come the chunk length, the type at 12, the width at 16 and the height
// at 20, hence the 24 bytes. One byte a pixel is the mildest assumption; decode_with repeats the
// check with the real figure. Without a readable header chunk the decoder itself reports the
// fault.
Expected<DecodedImage, std::string> decode_png_logo(std::string_view bytes) {
    // The size from the header chunk, before libpng reads on to the pixels.
    if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR")
        if (auto ok = check_declared_size(be32(bytes, 16), be32(bytes, 20), 1); !ok) return fail(ok.error());
    return decode_with(bytes, true);
}

// ---- WebP ----

Expected<DecodedImage, std::string> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        return fail(std::string("WebP: invalid header"));
    DecodedImage img;
    img.channels = features.has_alpha ? 4 : 3;
    // Has to come before the resize below, which allocates the whole image from these header
    // values.
    if (auto ok = check_declared_size(features.width, features.height, img.channels); !ok) return fail(ok.error());
    img.width = static_cast<std::uint32_t>(features.width);
    img.height = static_cast<std::uint32_t>(features.height);
    // Bytes per row without padding: 100 pixels with alpha take 400, so 50 rows need 20000. The
    // decoder gets the same stride and buffer size, and returns null if the data fails to decode.
    const std::size_t stride = static_cast<std::size_t>(img.width) * img.channels;
    img.pixels.resize(stride * img.height);
    const uint8_t* out =
        features.has_alpha
            ? WebPDecodeRGBAInto(data, bytes.size(), img.pixels.data(), img.pixels.size(), static_cast<int>(stride))
            : WebPDecodeRGBInto(data, bytes.size(), img.pixels.data(), img.pixels.size(), static_cast<int>(stride));
    if (!out) return fail(std::string("WebP: corrupt image data"));
    return img;
}

// ---- GIF (first frame, as RGBA) ----

struct GifReadState {
    std::string_view bytes;
    // Never passes bytes.size(), since each read takes at most what is left; the subtraction in
    // gif_read_from_memory depends on it.
    std::size_t pos = 0;
};

// The read callback of giflib. At the end of the data it returns fewer bytes than asked, which
// giflib treats as a failed read. UserData is the pointer given to DGifOpen, so that state must
// live until the file is closed.
int gif_read_from_memory(GifFileType* gif, GifByteType* out, int n) {
    auto* st = static_cast<GifReadState*>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), st->bytes.size() - st->pos);
    std::memcpy(out, st->bytes.data() + st->pos, take);
    st->pos += take;
    return static_cast<int>(take);
}

Expected<DecodedImage, std::string> decode_gif(std::string_view bytes) {
    GifReadState st{bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&st, gif_read_from_memory, &error);
    if (!gif) return fail("GIF: " + std::string(GifErrorString(error)));
    // The handle is not released by scope, so every return from here on has to call this first.
    auto close = [&] { DGifCloseFile(gif, &error); };
    // The canvas size is known once the file is open, before DGifSlurp decodes any frame. Four
    // bytes a pixel match the RGBA output.
    if (auto ok =
            check_declared_size(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight), 4);
        !ok) {
        close();
        return fail(ok.error());
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        // Copied into a string before close() frees the handle that holds the error code.
        // GifErrorString gives null for a code it has no text for, such as when the file merely
        // holds no image.
        const std::string why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "no image";
        close();
        return fail("GIF: " + why);
    }
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the global one; a GIF may lack both.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (!map) {
        close();
        return fail(std::string("GIF: no colour map"));
    }
    // -1 matches no palette index, so without a transparent colour every index within the map is
    // drawn. If several control blocks precede the frame, the last one decides.
    int transparent = -1;
    for (int i = 0; i < frame.ExtensionBlockCount; ++i) {
        GraphicsControlBlock gcb;
        if (frame.ExtensionBlocks[i].Function == GRAPHICS_EXT_FUNC_CODE &&
            DGifExtensionToGCB(frame.ExtensionBlocks[i].ByteCount, frame.ExtensionBlocks[i].Bytes, &gcb) == GIF_OK)
            transparent = gcb.TransparentColor;
    }
    DecodedImage img;
    img.width = static_cast<std::uint32_t>(gif->SWidth);
    img.height = static_cast<std::uint32_t>(gif->SHeight);
    img.channels = 4;
    // Zero means fully transparent, so canvas pixels that the frame leaves uncovered or skips need
    // no further work.
    img.pixels.assign(static_cast<std::size_t>(img.width) * img.height * 4, 0);
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            // The frame may be smaller than the canvas and offset in it: with Left 10, column 5
            // lands in canvas column 15. Parts outside the canvas are dropped, which keeps the
            // write inside the buffer.
            const int px = d.Left + x, py = d.Top + y;
            if (px < 0 || py < 0 || px >= gif->SWidth || py >= gif->SHeight) continue;
            const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
            // An index past the end of the colour map is left transparent like the transparent
            // index, so Colors is not read out of range.
            if (index == transparent || index >= map->ColorCount) continue;
            unsigned char* p = img.pixels.data() + (static_cast<std::size_t>(py) * img.width + px) * 4;
            p[0] = map->Colors[index].Red;
            p[1] = map->Colors[index].Green;
            p[2] = map->Colors[index].Blue;
            p[3] = 255;
        }
    }
    close();
    return img;
}

// ---- BMP ----

Expected<DecodedImage, std::string> decode_bmp(std::string_view bytes) {
    // The width at 18 and the height at 22 are four bytes each, so le32 reads up to byte 25.
    if (bytes.size() < 30) return fail(std::string("BMP: truncated header"));
    const auto w = static_cast<std::int32_t>(le32(bytes, 18));
    const auto h = static_cast<std::int32_t>(le32(bytes, 22));
    // Widened before the sign is changed, because -2147483648 has no positive 32-bit counterpart.
    // A negative height is legitimate in BMP and marks rows stored top down: -200 is checked as
    // 200.
    const std::int64_t aw = w < 0 ? -static_cast<std::int64_t>(w) : w;
    const std::int64_t ah = h < 0 ? -static_cast<std::int64_t>(h) : h;
    if (auto ok = check_declared_size(static_cast<std::uint64_t>(aw), static_cast<std::uint64_t>(ah), 4); !ok)
        return fail(ok.error());
    // Wraps the input without copying it, so bytes must stay alive through imdecode. The
    // constructor takes only a non-const pointer, and decoding just reads from it.
    cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(raw, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        return fail("BMP: " + std::string(e.what()));
    }
    if (decoded.empty()) return fail(std::string("BMP: corrupt image data"));
    cv::Mat rgb;
    // OpenCV delivers blue first, so three and four channels are reordered to RGB and RGBA; a
    // single channel has no order to change.
    int channels = decoded.channels();
    if (channels == 4)
        cv::cvtColor(decoded, rgb, cv::COLOR_BGRA2RGBA);
    else if (channels == 3)
        cv::cvtColor(decoded, rgb, cv::COLOR_BGR2RGB);
    else
        rgb = decoded;
    // The row copy below counts one byte per channel.
    if (rgb.depth() != CV_8U) return fail(std::string("BMP: unsupported sample depth"));
    DecodedImage img;
    img.width = static_cast<std::uint32_t>(rgb.cols);
    img.height = static_cast<std::uint32_t>(rgb.rows);
    img.channels = rgb.channels();
    const std::size_t row = static_cast<std::size_t>(rgb.cols) * img.channels;
    img.pixels.resize(row * rgb.rows);
    // Copied row by row because a Mat may pad its rows, while DecodedImage holds them back to
    // back.
    for (int y = 0; y < rgb.rows; ++y) std::memcpy(img.pixels.data() + y * row, rgb.ptr(y), row);
    return img;
}

}  // namespace

// The length test for WebP comes first because substr(8, 4) throws on a view shorter than 8 bytes;
// the four size bytes between "RIFF" and "WEBP" are ignored. BMP, with the shortest signature, is
// tried last.
ImageFormat detect_image_format(std::string_view b) {
    if (starts_with(b, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (starts_with(b, "\xff\xd8\xff")) return ImageFormat::Jpeg;
    if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::Webp;
    if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ImageFormat::Gif;
    if (starts_with(b, "BM")) return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

// Empty input matches no signature and ends in the "could not be determined" error.
Expected<DecodedImage, std::string> decode_image(std::string_view bytes) {
    switch (detect_image_format(bytes)) {
        case ImageFormat::Png: return decode_png_logo(bytes);
        case ImageFormat::Jpeg: return decode_with(bytes, false);
        case ImageFormat::Webp: return decode_webp(bytes);
        case ImageFormat::Gif: return decode_gif(bytes);
        case ImageFormat::Bmp: return decode_bmp(bytes);
        case ImageFormat::Unknown: break;
    }
    return fail(std::string("The image format could not be determined"));
}

// The inner call picks the codec's overload by its PngSpec argument, so this is no recursion. A
// row of 100 pixels with 3 channels at 16 bits is 600 bytes; row y starts at y times that,
// computed in size_t.
Expected<std::string, std::string> encode_png(const DecodedImage& img) {
    const std::size_t row = static_cast<std::size_t>(img.width) * img.channels * (img.bit_depth / 8);
    auto png = encode_png(PngSpec{img.width, img.height, img.channels, img.bit_depth},
                          [&](std::uint32_t y) { return img.pixels.data() + y * row; });
    if (png) return std::move(*png);
    if (png.error().kind == CodecFault::Kind::NoCodec) return fail(std::string("out of memory"));
    return fail(png.error().text.empty() ? std::string("PNG encoding failed") : png.error().text);
}

}  // namespace brev
