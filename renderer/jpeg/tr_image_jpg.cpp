// JPEG through libjpeg: decoding from memory to RGBA, encoding RGB into a caller's buffer.
// libjpeg reports errors through a callback that must not return: it jumps back to the
// operation's own jump point, so the functions holding one keep only plain data.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "renderer/tr_image_file.h"
#include "renderer/tr_imageformats.h"

namespace {

// Each public function owns the libjpeg object and a JpegError and lends them to a worker,
// decodeJpeg or encodeJpeg, which sets the jump point. A libjpeg error or a full output buffer
// jumps back into that worker, which destroys the libjpeg object and reports failure through its
// return value. pub must stay the first member, because the error callback casts libjpeg's pointer
// to it back to the whole JpegError.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void R_JPGErrorExit(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  // No line end here: the load and save code print the rest of the line after the jump.
  ri.Printf(REFPRINT_ALL, "Error: %s", buffer);
  std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

// For warnings and trace text: unlike the error exit it returns, and libjpeg carries on.
void R_JPGOutputMessage(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  ri.Printf(REFPRINT_ALL, "%s\n", buffer);
}

// For failed, the error callback has already printed the reason; R_LoadJPG reports the other two
// failures itself.
enum class Decoded { ok, failed, refused, noMemory };

// Decodes into f.pic; on `refused` the sizes are those of the header or of the output.
Decoded decodeJpeg(ImageFile &f, jpeg_decompress_struct *cinfo, JpegError *jerr, int *w, int *h,
                   int *components) {
  // The handlers and the jump point must be in place before the create call, which can itself
  // raise an error.
  cinfo->err = jpeg_std_error(&jerr->pub);
  jerr->pub.error_exit = R_JPGErrorExit;
  jerr->pub.output_message = R_JPGOutputMessage;
  if (setjmp(jerr->jump)) {
    // Also works when creation failed early, as the caller passes a zeroed struct.
    jpeg_destroy_decompress(cinfo);
    return Decoded::failed;
  }
  jpeg_create_decompress(cinfo);
  // libjpeg reads straight from f.data, so f must outlive the decode.
  jpeg_mem_src(cinfo, f.data, static_cast<unsigned long>(f.length));
  jpeg_read_header(cinfo, TRUE);
  // Must follow jpeg_read_header, which sets a default output colour space of its own.
  cinfo->out_color_space = JCS_RGB;
  // Refused before the decoder allocates for the picture.
  *w = static_cast<int>(cinfo->image_width);
  *h = static_cast<int>(cinfo->image_height);
  *components = cinfo->num_components;
  if (!R_ImageSizeAllowed(cinfo->image_width, cinfo->image_height)) {
    jpeg_destroy_decompress(cinfo);
    return Decoded::refused;
  }
  jpeg_start_decompress(cinfo);
  *w = static_cast<int>(cinfo->output_width);
  *h = static_cast<int>(cinfo->output_height);
  *components = cinfo->output_components;
  // The copy below relies on the output sizes and on three bytes a pixel, so these are checked as
  // well as the header's.
  if (!R_ImageSizeAllowed(cinfo->output_width, cinfo->output_height) || cinfo->output_components != 3) {
    jpeg_destroy_decompress(cinfo);
    return Decoded::refused;
  }
  const int64_t pixels = int64_t{*w} * *h;
  // Room for four bytes a pixel; the RGB rows first fill the front three quarters.
  f.pic = static_cast<byte *>(ri.Malloc(static_cast<int>(pixels * 4)));
  if (!f.pic) {
    jpeg_destroy_decompress(cinfo);
    return Decoded::noMemory;
  }
  const int64_t rowBytes = int64_t{*w} * 3;
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
  // row.
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = f.pic + rowBytes * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  // RGB to RGBA in place, from the end so nothing is overwritten before it is read.
  for (int64_t i = pixels - 1; i >= 0; i--) {
    // With two pixels, i = 1 reads bytes 3 to 5 and writes 4 to 7. Within a pixel the highest byte
    // goes first, or red written to byte 4 would destroy the green still to be read there.
    f.pic[i * 4 + 3] = 255;
    f.pic[i * 4 + 2] = f.pic[i * 3 + 2];
    f.pic[i * 4 + 1] = f.pic[i * 3 + 1];
    f.pic[i * 4 + 0] = f.pic[i * 3 + 0];
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return Decoded::ok;
}

// pub comes first so the callbacks can cast cinfo->dest back to this struct. The buffer stays the
// caller's.
struct MemoryDestination {
  jpeg_destination_mgr pub;
  byte *buffer;
  size_t size;
  std::jmp_buf *full;  // where a full buffer ends the encode
};

// libjpeg calls this from jpeg_start_compress, so buffer and size must be set before that.
void init_destination(j_compress_ptr cinfo) {
  auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->size;
}

// Called only when the buffer is full: the encode ends without output.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  ri.Printf(REFPRINT_WARNING, "Output buffer for encoded JPEG image has insufficient size of %d bytes\n",
            static_cast<int>(dest->size));
  std::longjmp(*dest->full, 1);
}

// Nothing to flush, as the bytes already lie in the caller's buffer.
void term_destination(j_compress_ptr) {}

size_t encodeJpeg(jpeg_compress_struct *cinfo, JpegError *jerr, byte *buffer, size_t bufSize, int quality,
                  int width, int height, const byte *image, int padding) {
  cinfo->err = jpeg_std_error(&jerr->pub);
  jerr->pub.error_exit = R_JPGErrorExit;
  jerr->pub.output_message = R_JPGOutputMessage;
  if (setjmp(jerr->jump)) {
    jpeg_destroy_compress(cinfo);
    ri.Printf(REFPRINT_ALL, "\n");
    return 0;
  }
  jpeg_create_compress(cinfo);
  // Taken from libjpeg's permanent pool, so jpeg_destroy_compress frees it on the error path too.
  auto *dest = static_cast<MemoryDestination *>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
  cinfo->dest = &dest->pub;
  dest->pub.init_destination = init_destination;
  dest->pub.empty_output_buffer = empty_output_buffer;
  dest->pub.term_destination = term_destination;
  dest->buffer = buffer;
  dest->size = bufSize;
  // A full buffer shares the jump point of libjpeg errors, so both end in a return of 0.
  dest->full = &jerr->jump;

  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  // From 85 up, colour is kept at full resolution instead of libjpeg's default halving in both
  // directions. It must come after jpeg_set_defaults, which would reset the factors.
  if (quality >= 85) {
    cinfo->comp_info[0].h_samp_factor = 1;
    cinfo->comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(cinfo, TRUE);
  // Bytes from one row to the next: width 5 with padding 1 gives 16.
  const int64_t stride = int64_t{width} * 3 + padding;
  // With height 3 the rows are taken from memory in the order 2, 1, 0.
  while (cinfo->next_scanline < cinfo->image_height) {
    // Bottom-up input: the last row in memory is the image's first.
    JSAMPROW row = const_cast<byte *>(image) + stride * (cinfo->image_height - 1 - cinfo->next_scanline);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  // Read before the destroy call, which frees dest. A size of 1000 with 400 left free means 600
  // bytes written.
  const size_t written = bufSize - dest->pub.free_in_buffer;
  jpeg_destroy_compress(cinfo);
  return written;
}

}  // namespace

void R_LoadJPG(const char *name, byte **pic, int *width, int *height) {
  R_InitLoaderOutputs(pic, width, height);
  ImageFile f(name);
  if (!f.ok()) return;
  jpeg_decompress_struct cinfo = {};
  JpegError jerr;
  int w = 0, h = 0, components = 0;
  switch (decodeJpeg(f, &cinfo, &jerr, &w, &h, &components)) {
    case Decoded::failed:
      // Finishes the line the error callback began.
      ri.Printf(REFPRINT_ALL, ", loading file %s\n", name);
      return;
    case Decoded::noMemory:
      ri.Printf(REFPRINT_WARNING, "WARNING: no memory for image %s\n", name);
      return;
    case Decoded::refused:
      ri.Error(ERRLEVEL_DROP, "LoadJPG: %s has an invalid image format: %dx%d*4=%lld, components: %d", name, w,
               h, static_cast<long long>(int64_t{w} * h * 4), components);
    case Decoded::ok:
      break;
  }
  // Reached only for ok, so the caller gets no half-decoded picture.
  R_HandOver(f, w, h, pic, width, height);
}

size_t RE_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int width, int height, const byte *image,
                          int padding) {
  // A negative size would turn into a huge one in the cast to JDIMENSION. The caller sees the same
  // 0 as for a failed encode.
  if (width <= 0 || height <= 0 || padding < 0) return 0;
  jpeg_compress_struct cinfo = {};
  JpegError jerr;
  return encodeJpeg(&cinfo, &jerr, buffer, bufSize, quality, width, height, image, padding);
}
