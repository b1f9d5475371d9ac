#include "commands/logo_image.hpp"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "estimate_engine/report_image.hpp"

namespace brev {
namespace {

bool starts_with(std::string_view bytes, std::string_view sig) { return bytes.substr(0, sig.size()) == sig; }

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
    if (w > kLogoDecodeLimit || h > kLogoDecodeLimit || w * h > kLogoDecodeLimit / bytes_per_pixel)
        return fail(size + " exceeds the decoder's memory limit of 512 MiB");
    if (w > estimate::kMaxImageSide || h > estimate::kMaxImageSide || w * h > estimate::kMaxImagePixels)
        return fail(size + " is larger than an estimate can print (at most " + std::to_string(estimate::kMaxImageSide) +
                    " pixels a side and " + std::to_string(estimate::kMaxImagePixels) + " pixels in all)");
    return {};
}

// ---- PNG ----

struct PngReadState {
    std::string_view bytes;
    std::size_t pos = 0;
    std::string error;
};

void png_read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (st->pos + n > st->bytes.size()) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, st->bytes.data() + st->pos, n);
    st->pos += n;
}

void png_error_to_state(png_structp png, png_const_charp msg) {
    auto* st = static_cast<PngReadState*>(png_get_error_ptr(png));
    if (st) st->error = msg;
    png_longjmp(png, 1);
}

void png_quiet_warning(png_structp, png_const_charp) {}

std::uint32_t be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

Expected<DecodedImage, std::string> decode_png(std::string_view bytes) {
    // The size from the header chunk, before libpng reads on to the pixels.
    if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR")
        if (auto ok = check_declared_size(be32(bytes, 16), be32(bytes, 20), 1); !ok) return fail(ok.error());
    PngReadState st{bytes, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, png_error_to_state, png_quiet_warning);
    if (!png) return fail(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    DecodedImage img;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return fail(st.error.empty() ? std::string("corrupt PNG data") : "PNG: " + st.error);
    }
    png_set_read_fn(png, &st, png_read_from_memory);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int color = png_get_color_type(png, info);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth < 8) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    img.width = w;
    img.height = h;
    img.channels = png_get_channels(png, info);
    img.bit_depth = png_get_bit_depth(png, info);
    const std::uint64_t bpp = static_cast<std::uint64_t>(img.channels) * (img.bit_depth / 8);
    if (auto ok = check_declared_size(w, h, bpp); !ok) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(ok.error());
    }
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    img.pixels.resize(row_bytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = img.pixels.data() + y * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return img;
}

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

Expected<DecodedImage, std::string> decode_jpeg(std::string_view bytes) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.emit_message = jpeg_quiet;
    // Everything with a destructor lives from before the jump point, so the
    // error jump never leaves one behind.
    DecodedImage img;
    std::vector<unsigned char> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return fail("JPEG: " + std::string(err.message));
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else if (cinfo.num_components == 1)
        cinfo.out_color_space = JCS_GRAYSCALE;
    else
        cinfo.out_color_space = JCS_RGB;
    if (auto ok = check_declared_size(cinfo.image_width, cinfo.image_height, cmyk ? 4 : cinfo.num_components); !ok) {
        jpeg_destroy_decompress(&cinfo);
        return fail(ok.error());
    }
    jpeg_start_decompress(&cinfo);
    img.width = cinfo.output_width;
    img.height = cinfo.output_height;
    const int in_channels = cinfo.output_components;
    img.channels = cmyk ? 3 : in_channels;
    row.resize(static_cast<std::size_t>(img.width) * in_channels);
    img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * img.channels);
    // Adobe writes CMYK inverted; our decoder hands the stored values through.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t y = cinfo.output_scanline;
        unsigned char* rp = row.data();
        jpeg_read_scanlines(&cinfo, &rp, 1);
        unsigned char* dst = img.pixels.data() + y * img.width * img.channels;
        if (!cmyk) {
            std::memcpy(dst, row.data(), row.size());
            continue;
        }
        for (std::size_t x = 0; x < img.width; ++x) {
            int c = row[x * 4], m = row[x * 4 + 1], ye = row[x * 4 + 2], k = row[x * 4 + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            dst[x * 3] = static_cast<unsigned char>(c * k / 255);
            dst[x * 3 + 1] = static_cast<unsigned char>(m * k / 255);
            dst[x * 3 + 2] = static_cast<unsigned char>(ye * k / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return img;
}

// ---- WebP ----

Expected<DecodedImage, std::string> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return fail(std::string("WebP: invalid header"));
    DecodedImage img;
    img.channels = features.has_alpha ? 4 : 3;
    if (auto ok = check_declared_size(features.width, features.height, img.channels); !ok) return fail(ok.error());
    img.width = static_cast<std::uint32_t>(features.width);
    img.height = static_cast<std::uint32_t>(features.height);
    const std::size_t stride = static_cast<std::size_t>(img.width) * img.channels;
    img.pixels.resize(stride * img.height);
    const uint8_t* out = features.has_alpha
                             ? WebPDecodeRGBAInto(data, bytes.size(), img.pixels.data(), img.pixels.size(), static_cast<int>(stride))
                             : WebPDecodeRGBInto(data, bytes.size(), img.pixels.data(), img.pixels.size(), static_cast<int>(stride));
    if (!out) return fail(std::string("WebP: corrupt image data"));
    return img;
}

// ---- GIF (first frame, as RGBA) ----

struct GifReadState {
    std::string_view bytes;
    std::size_t pos = 0;
};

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
    auto close = [&] { DGifCloseFile(gif, &error); };
    if (auto ok = check_declared_size(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight), 4); !ok) {
        close();
        return fail(ok.error());
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        const std::string why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "no image";
        close();
        return fail("GIF: " + why);
    }
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (!map) {
        close();
        return fail(std::string("GIF: no colour map"));
    }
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
    img.pixels.assign(static_cast<std::size_t>(img.width) * img.height * 4, 0);
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            const int px = d.Left + x, py = d.Top + y;
            if (px < 0 || py < 0 || px >= gif->SWidth || py >= gif->SHeight) continue;
            const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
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
    if (bytes.size() < 30) return fail(std::string("BMP: truncated header"));
    const auto w = static_cast<std::int32_t>(le32(bytes, 18));
    const auto h = static_cast<std::int32_t>(le32(bytes, 22));
    const std::int64_t aw = w < 0 ? -static_cast<std::int64_t>(w) : w;
    const std::int64_t ah = h < 0 ? -static_cast<std::int64_t>(h) : h;
    if (auto ok = check_declared_size(static_cast<std::uint64_t>(aw), static_cast<std::uint64_t>(ah), 4); !ok)
        return fail(ok.error());
    cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(raw, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        return fail("BMP: " + std::string(e.what()));
    }
    if (decoded.empty()) return fail(std::string("BMP: corrupt image data"));
    cv::Mat rgb;
    int channels = decoded.channels();
    if (channels == 4)
        cv::cvtColor(decoded, rgb, cv::COLOR_BGRA2RGBA);
    else if (channels == 3)
        cv::cvtColor(decoded, rgb, cv::COLOR_BGR2RGB);
    else
        rgb = decoded;
    if (rgb.depth() != CV_8U) return fail(std::string("BMP: unsupported sample depth"));
    DecodedImage img;
    img.width = static_cast<std::uint32_t>(rgb.cols);
    img.height = static_cast<std::uint32_t>(rgb.rows);
    img.channels = rgb.channels();
    const std::size_t row = static_cast<std::size_t>(rgb.cols) * img.channels;
    img.pixels.resize(row * rgb.rows);
    for (int y = 0; y < rgb.rows; ++y) std::memcpy(img.pixels.data() + y * row, rgb.ptr(y), row);
    return img;
}

// ---- PNG encoding ----

struct PngWriteState {
    std::string out;
    std::string error;
};

void png_write_to_memory(png_structp png, png_bytep data, png_size_t n) {
    static_cast<PngWriteState*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), n);
}
void png_flush_nothing(png_structp) {}
void png_write_error(png_structp png, png_const_charp msg) {
    static_cast<PngWriteState*>(png_get_error_ptr(png))->error = msg;
    png_longjmp(png, 1);
}

int png_color_type_for(int channels) {
    switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

}  // namespace

ImageFormat detect_image_format(std::string_view b) {
    if (starts_with(b, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (starts_with(b, "\xff\xd8\xff")) return ImageFormat::Jpeg;
    if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::Webp;
    if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ImageFormat::Gif;
    if (starts_with(b, "BM")) return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

Expected<DecodedImage, std::string> decode_image(std::string_view bytes) {
    switch (detect_image_format(bytes)) {
        case ImageFormat::Png: return decode_png(bytes);
        case ImageFormat::Jpeg: return decode_jpeg(bytes);
        case ImageFormat::Webp: return decode_webp(bytes);
        case ImageFormat::Gif: return decode_gif(bytes);
        case ImageFormat::Bmp: return decode_bmp(bytes);
        case ImageFormat::Unknown: break;
    }
    return fail(std::string("The image format could not be determined"));
}

Expected<std::string, std::string> encode_png(const DecodedImage& img) {
    PngWriteState st;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, png_write_error, png_quiet_warning);
    if (!png) return fail(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return fail(st.error.empty() ? std::string("PNG encoding failed") : st.error);
    }
    png_set_write_fn(png, &st, png_write_to_memory, png_flush_nothing);
    png_set_IHDR(png, info, img.width, img.height, img.bit_depth, png_color_type_for(img.channels), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t row = static_cast<std::size_t>(img.width) * img.channels * (img.bit_depth / 8);
    for (std::uint32_t y = 0; y < img.height; ++y)
        png_write_row(png, const_cast<png_bytep>(img.pixels.data() + y * row));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(st.out);
}

}  // namespace brev
