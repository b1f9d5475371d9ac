/*
 * Decodes a JPEG held in memory into rows that the caller supplies, as grey, RGB or BGRX.
 * decode_jpeg reads the header, picks the colour space libjpeg is to deliver, offers the size to
 * target.begin and then asks target.row for the memory of each scanline in turn. CMYK pictures
 * pass through a scratch row, which cmyk_row_to turns into the requested layout. A libjpeg error
 * leaves its message in JpegError and jumps back to decode_jpeg, which frees the decoder and
 * returns Corrupt.
 */
#include "image_codec/jpeg_codec.hpp"

#include <cstdio>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

namespace brev {
namespace {

// mgr has to stay the first member: libjpeg hands on_error a pointer to the jpeg_error_mgr, and
// the cast back to JpegError needs both at the same address.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's errors jump back to the decoder; only libjpeg's own C frames lie
// between the two.
void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void quiet(j_common_ptr, int) {}

// One CMYK pixel as RGB; Adobe files store the channels inverted.
void cmyk_to_rgb(const unsigned char* in, bool inverted, unsigned char* rgb) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    // The products below need 255 to mean no ink. Black stored uninverted is 0, 0, 0, 255 and
    // flips to 255, 255, 255, 0, so each channel gives 255 * 0 / 255 = 0.
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    rgb[0] = static_cast<unsigned char>(c * k / 255);
    rgb[1] = static_cast<unsigned char>(m * k / 255);
    rgb[2] = static_cast<unsigned char>(y * k / 255);
}

void cmyk_row_to(const unsigned char* in, std::uint32_t width, bool inverted, JpegLayout layout, unsigned char* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        unsigned char rgb[3];
        cmyk_to_rgb(in + 4 * x, inverted, rgb);
        if (layout == JpegLayout::Stored) {
            out[3 * x] = rgb[0], out[3 * x + 1] = rgb[1], out[3 * x + 2] = rgb[2];
        } else {
            out[4 * x] = rgb[2], out[4 * x + 1] = rgb[1], out[4 * x + 2] = rgb[0], out[4 * x + 3] = 255;
        }
    }
}

J_COLOR_SPACE output_space(const jpeg_decompress_struct& cinfo, bool cmyk, JpegLayout layout) {
    // libjpeg converts YCCK to CMYK but neither of them to RGB, so both are taken as CMYK and
    // converted here.
    if (cmyk) return JCS_CMYK;
    if (layout == JpegLayout::Bgrx) return JCS_EXT_BGRX;
    return cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
}

}  // namespace

Expected<void, CodecFault> decode_jpeg(std::string_view bytes, JpegLayout layout, const RowTarget& target) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error;
    err.mgr.emit_message = quiet;
    // Everything with a destructor lives from before the jump point, so the
    // error jump never leaves one behind.
    std::vector<unsigned char> cmyk_row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return fail(CodecFault{CodecFault::Kind::Corrupt, err.message});
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = output_space(cinfo, cmyk, layout);
    ImageHeader header;
    header.width = cinfo.image_width;
    header.height = cinfo.image_height;
    header.channels = layout == JpegLayout::Bgrx ? 4 : cmyk ? 3 : cinfo.num_components == 1 ? 1 : 3;
    header.working_bytes_per_pixel = cmyk ? 4 : static_cast<std::uint64_t>(cinfo.num_components);
    // The size is offered before jpeg_start_decompress, so a refused picture costs no decoding
    // buffers and no pixel memory.
    if (auto ok = target.begin(header); !ok) {
        jpeg_destroy_decompress(&cinfo);
        return fail(CodecFault{CodecFault::Kind::Refused, std::move(ok).error()});
    }
    jpeg_start_decompress(&cinfo);
    if (cmyk) cmyk_row.resize(static_cast<std::size_t>(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* dest = target.row(cinfo.output_scanline);
        // Other colour spaces decode straight into the target's row without a copy.
        JSAMPROW row = cmyk ? cmyk_row.data() : dest;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) cmyk_row_to(cmyk_row.data(), cinfo.output_width, cinfo.saw_Adobe_marker, layout, dest);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return {};
}

}  // namespace brev
