/*
 * Compresses a picture with libjpeg into a fixed memory block of the caller's, asking a callback
 * for the pixel rows one band at a time. EncodeJpegRows checks the arguments, wires up the error
 * handler and the destination, and destroys the compressor on success and failure alike. Encode
 * makes the libjpeg calls in their required order, and a libjpeg error jumps back into it and
 * comes out as false.
 */
#include "pictures/JpegRows.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr Base;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf Jump;
};

// libjpeg requires that error_exit does not return. The jump target must be set by then, so Encode
// calls setjmp before its first libjpeg call.
[[noreturn]] void OnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->Jump, 1);
}

void Quiet(j_common_ptr, int) {}

struct Destination {
    jpeg_destination_mgr Base;  // first member
    BYTE* Buffer;
    std::size_t Capacity;
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->Base.next_output_byte = d->Buffer;
    d->Base.free_in_buffer = d->Capacity;
}

boolean BufferFull(j_compress_ptr cinfo)
{
    // The caller's block cannot grow, so a full buffer ends the encoding through OnError; the
    // return below is not reached.
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
    return FALSE;
}

void TermDestination(j_compress_ptr) {}

// What tjCompress2 sets before it starts (its setCompDefaults for B, G, R input and 4:2:0).
void SetTurboJpegDefaults(jpeg_compress_struct& c, int quality)
{
    c.in_color_space = JCS_EXT_BGR;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&c, JCS_YCbCr);
    // One chroma sample covers 2 x 2 pixels: luma has factor 2 both ways, the two chroma
    // components 1.
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
}

bool Encode(jpeg_compress_struct& c, ErrorManager& err, Destination& dest, int width, int height, int quality,
            const JpegRowFeed& feed, const BYTE** rows)
{
    if (setjmp(err.Jump))
        return false;
    jpeg_create_compress(&c);
    c.dest = &dest.Base;
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    SetTurboJpegDefaults(c, quality);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // A height of 150 gives bands at 0, 64 and 128, the last of 22 rows. The inner loop hands
        // over a whole band before the feed is called again, because that call may invalidate the
        // rows.
        const int first = static_cast<int>(c.next_scanline);
        const int count = std::min(JpegRowBand, height - first);
        feed(first, count, rows);
        for (int done = 0; done < count;)
            done += static_cast<int>(
                jpeg_write_scanlines(&c, const_cast<JSAMPARRAY>(rows + done), static_cast<JDIMENSION>(count - done)));
    }
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

bool JpegRowsMatchTurboJpeg()
{
    for (const char* name : {"TJ_OPTIMIZE", "TJ_ARITHMETIC", "TJ_RESTART", "TJ_PROGRESSIVE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return false;
    }
    return true;
}

bool EncodeJpegRows(int width, int height, int quality, const JpegRowFeed& feed, BYTE* out, std::size_t capacity,
                    std::size_t& size)
{
    size = 0;
    if (width <= 0 || height <= 0 || out == nullptr || capacity == 0)
        return false;
    // Zeroed, so that jpeg_destroy_compress finds no memory manager to free if creating the
    // compressor failed early.
    jpeg_compress_struct c = {};
    ErrorManager err;
    c.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnError;
    err.Base.emit_message = Quiet;
    Destination dest;
    dest.Base.init_destination = InitDestination;
    dest.Base.empty_output_buffer = BufferFull;
    dest.Base.term_destination = TermDestination;
    dest.Buffer = out;
    dest.Capacity = capacity;
    const BYTE* rows[JpegRowBand];
    const bool ok = Encode(c, err, dest, width, height, quality, feed, rows);
    if (ok)
        size = capacity - dest.Base.free_in_buffer;
    jpeg_destroy_compress(&c);
    return ok;
}
