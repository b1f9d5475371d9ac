/*
 * Reads PNG data from memory into rows the caller supplies, and writes rows the caller supplies
 * into a string or byte vector. decode_png sets up the conversions first, so that the header it
 * offers to target.begin describes the rows as they will be delivered. Both encoders share
 * write_png, which reaches its output container through a function pointer in PngWriteState.
 * Errors inside libpng store their message in a string owned by the calling function and jump back
 * to it, where the libpng structures are freed and a CodecFault is returned.
 */
#include "image_codec/png_codec.hpp"

#include <png.h>

#include <cstring>
#include <new>

namespace brev {
namespace {

struct PngReadState {
    std::string_view bytes;
    std::size_t pos = 0;
    std::string error;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
    // pos never passes the end, so the subtraction cannot wrap, whereas pos + n could. With 10
    // bytes held and pos at 8, a request for 3 fails because 3 > 2.
    if (n > st->bytes.size() - st->pos) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, st->bytes.data() + st->pos, n);
    st->pos += n;
}

// libpng's errors jump back to the decoder or encoder that set the jump point.
void keep_error(png_structp png, png_const_charp msg) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
    png_longjmp(png, 1);
}

void quiet_warning(png_structp, png_const_charp) {}

// Must run after png_read_info and before the header is filled in, because the getters describe
// the converted rows only once png_read_update_info has run.
void set_transforms(png_structp png, png_infop info, PngLayout layout) {
    const int depth = png_get_bit_depth(png, info);
    const int color = png_get_color_type(png, info);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // This scales the values as well as widening them: a 1-bit sample of 1 becomes 255, where
    // unpacking alone would leave it at 1.
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (layout == PngLayout::Stored) {
        if (depth < 8) png_set_packing(png);
    } else {
        // 16-bit samples are the same encoded values as 8-bit ones, only finer.
        png_set_scale_16(png);
        if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_set_bgr(png);
        // The filler goes only to pixels without alpha. Alpha from the file or from tRNS is kept,
        // and the rest get an opaque 255, so the result has four channels either way.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Lets png_read_image run all passes of an interlaced file itself.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

struct PngWriteState {
    void* out;
    bool (*append)(void* out, const png_bytep data, png_size_t n);
};

template <class Out>
bool append_to(void* out, const png_bytep data, png_size_t n) {
    // This runs beneath libpng's C frames, which an exception must not cross, so running out of
    // memory becomes a false that write_to_memory reports through png_error.
    try {
        static_cast<Out*>(out)->insert(static_cast<Out*>(out)->end(), data, data + n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void write_to_memory(png_structp png, png_bytep data, png_size_t n) {
    auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
    // png_error jumps back into the encoder; nothing here needs unwinding.
    if (!st->append(st->out, data, n)) png_error(png, "out of memory");
}

int color_type_for(int channels) {
    switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

Expected<void, CodecFault> write_png(const PngSpec& spec, const PngRows& rows, PngWriteState& out) {
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, keep_error, quiet_warning);
    if (!png) return fail(CodecFault{CodecFault::Kind::NoCodec, {}});
    png_infop info = png_create_info_struct(png);
    // A null info skips setjmp and shares the cleanup. Later libpng errors land here a second
    // time, with setjmp returning nonzero and error holding the message.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return fail(CodecFault{CodecFault::Kind::Corrupt, error});
    }
    png_set_write_fn(png, &out, write_to_memory, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, color_type_for(spec.channels), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (spec.compression_level >= 0) png_set_compression_level(png, spec.compression_level);
    if (!spec.filtered) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < spec.height; ++y) png_write_row(png, const_cast<png_bytep>(rows(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

// append_to<Out> and the pointer to out must name the same type, since the pointer travels as
// void* and is cast back unchecked. A partly written out is dropped on failure.
template <class Out>
Expected<Out, CodecFault> encode_into(const PngSpec& spec, const PngRows& rows) {
    Out out;
    PngWriteState state{&out, append_to<Out>};
    if (auto written = write_png(spec, rows, state); !written) return fail(std::move(written).error());
    return out;
}

}  // namespace

Expected<void, CodecFault> decode_png(std::string_view bytes, PngLayout layout, const RowTarget& target) {
    PngReadState st{bytes, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st.error, keep_error, quiet_warning);
    if (!png) return fail(CodecFault{CodecFault::Kind::NoCodec, {}});
    png_infop info = png_create_info_struct(png);
    // Everything with a destructor lives from before the jump point.
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return fail(CodecFault{CodecFault::Kind::Corrupt, st.error});
    }
    png_set_read_fn(png, &st, read_from_memory);
    png_read_info(png, info);
    set_transforms(png, info, layout);
    ImageHeader header;
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.channels = png_get_channels(png, info);
    header.bit_depth = png_get_bit_depth(png, info);
    header.working_bytes_per_pixel = static_cast<std::uint64_t>(header.channels) * (header.bit_depth / 8);
    if (auto ok = target.begin(header); !ok) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(CodecFault{CodecFault::Kind::Refused, std::move(ok).error()});
    }
    // All row pointers are collected before reading, because an interlaced file returns to the
    // same rows in later passes. The target must therefore keep every row valid until
    // png_read_image returns.
    rows.resize(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = target.row(y);
    png_read_image(png, rows.data());
    // Reads on to the closing chunk, so data cut off after the last row still counts as corrupt.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

Expected<std::string, CodecFault> encode_png(const PngSpec& spec, const PngRows& rows) {
    return encode_into<std::string>(spec, rows);
}

Expected<std::vector<std::uint8_t>, CodecFault> encode_png_bytes(const PngSpec& spec, const PngRows& rows) {
    return encode_into<std::vector<std::uint8_t>>(spec, rows);
}

}  // namespace brev
