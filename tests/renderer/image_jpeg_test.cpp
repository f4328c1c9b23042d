// JPEG reading and writing through libjpeg, and the PNG reader against libpng on the same
// files. libjpeg and libpng exist only in media builds.
#if VDL_TEST_MEDIA
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include "tests/renderer/image_env.h"

namespace {

using fixtures::ImageBytes;
using fixtures::Picture;
using rtest::ImageTest;

// A bottom-up RGB copy of a picture, rows padded.
ImageBytes bottomUpRgb(const Picture &p, int padding) {
  // The last row goes out first and alpha is dropped. Each row is followed by its padding bytes,
  // so a 33 pixel row with padding 3 takes 33 * 3 + 3 = 102 bytes.
  ImageBytes out;
  for (int y = p.height - 1; y >= 0; y--) {
    for (int x = 0; x < p.width; x++) out.insert(out.end(), p.at(x, y), p.at(x, y) + 3);
    out.resize(out.size() + padding, 0x55);
  }
  return out;
}

// A smooth picture that JPEG keeps close.
Picture gradient(int w, int h) {
  // Red rises with x and green with y, both reaching 255 at the far edge. A side of one pixel
  // would make the divisor zero, which max(1, ...) prevents.
  Picture p{w, h, {}};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      p.rgba.insert(p.rgba.end(), {static_cast<byte>(x * 255 / std::max(1, w - 1)),
                                   static_cast<byte>(y * 255 / std::max(1, h - 1)), 128, 255});
  return p;
}

// Turns the picture into padded bottom-up rows, lets the writer fill an oversized buffer and cuts
// that to the returned length. The same padding has to go to both calls, or the writer would step
// through the rows at the wrong stride. The extra 4096 bytes make room for the JPEG headers, which
// far outweigh the pixels of a tiny picture: 1x1 has 3 bytes of them.
ImageBytes encode(const Picture &p, int quality, int padding = 0) {
  const ImageBytes rgb = bottomUpRgb(p, padding);
  ImageBytes out(static_cast<size_t>(p.width) * p.height * 3 + 4096);
  const size_t n = RE_SaveJPGToBuffer(out.data(), out.size(), quality, p.width, p.height, rgb.data(), padding);
  out.resize(n);
  return out;
}

// A greyscale JPEG written by libjpeg itself.
ImageBytes greyJpeg(int w, int h) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // With a null buffer and size 0, jpeg_mem_dest allocates the output with malloc itself, so the
  // caller must free it.
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so the input description above has to be complete
  // first.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(w);
  // jpeg_write_scanlines advances next_scanline, and that ends the loop. For the 8x4 picture used
  // below the largest sample is 7 * 16 + 3 = 115, so nothing wraps.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; x++) row[x] = static_cast<unsigned char>(x * 16 + c.next_scanline);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // mem and size hold their final values only after jpeg_finish_compress, and the bytes must be
  // copied before the free.
  ImageBytes out(mem, mem + size);
  free(mem);
  return out;
}

// Reads only the header and returns the first component's sampling factors as two digits,
// horizontal then vertical. 11 means 1x1 and 22 means 2x2, where chroma stored at 1x1 has half the
// resolution both ways.
int firstSampling(const ImageBytes &jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  const int h = d.comp_info[0].h_samp_factor * 10 + d.comp_info[0].v_samp_factor;
  jpeg_destroy_decompress(&d);
  return h;
}

TEST_F(ImageTest, JpegWrittenReadsBackClose) {
  // 33x17 is no multiple of the 8 pixel JPEG block, so its right and bottom blocks are only partly
  // filled. The paddings 1 and 3 show that the writer skips the bytes after each row.
  for (auto [w, h, padding] : {std::tuple{1, 1, 0}, {16, 8, 1}, {33, 17, 3}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " padding " << padding);
    const Picture p = gradient(w, h);
    const ImageBytes jpeg = encode(p, 95, padding);
    ASSERT_GT(jpeg.size(), 0u);
    rtest::Loaded r = load(R_LoadJPG, "a.jpg", jpeg);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.picture.width, w);
    ASSERT_EQ(r.picture.height, h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // JPEG loses detail even at quality 95, hence the tolerance of 12. Alpha is compared
        // exactly, because JPEG stores none and the reader has to fill in 255.
        for (int c = 0; c < 3; c++) EXPECT_NEAR(r.picture.at(x, y)[c], p.at(x, y)[c], 12) << x << "," << y;
        EXPECT_EQ(r.picture.at(x, y)[3], 255);
      }
  }
}

TEST_F(ImageTest, JpegQualityPicksTheSampling) {
  const Picture p = gradient(16, 16);
  EXPECT_EQ(firstSampling(encode(p, 90)), 11);
  // The switch lies between 84 and 85: from 85 up chroma keeps its full resolution, below that it
  // is halved.
  EXPECT_EQ(firstSampling(encode(p, 85)), 11);
  EXPECT_EQ(firstSampling(encode(p, 84)), 22);
}

TEST_F(ImageTest, GreyJpegLoadsAsRgb) {
  rtest::Loaded r = load(R_LoadJPG, "g.jpg", greyJpeg(8, 4));
  ASSERT_TRUE(r.ok);
  // Only the equality of the three channels is checked, since the lossy coding may shift the grey
  // values themselves.
  for (size_t i = 0; i < r.picture.rgba.size(); i += 4) {
    EXPECT_EQ(r.picture.rgba[i], r.picture.rgba[i + 1]);
    EXPECT_EQ(r.picture.rgba[i], r.picture.rgba[i + 2]);
  }
}

TEST_F(ImageTest, JpegHeaderClaimingAHugePictureIsADrop) {
  ImageBytes jpeg = encode(gradient(8, 8), 90);
  // Looks for the frame header marker ff c0. Two length bytes and one precision byte follow it, so
  // the height starts at i + 5 and the width at i + 7, high byte first: 0xffdc is 65500. The loop
  // bound keeps i + 8, the last byte patched, inside the file.
  for (size_t i = 0; i + 8 < jpeg.size(); i++)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = 0xff, jpeg[i + 6] = 0xdc;  // height 65500
      jpeg[i + 7] = 0xff, jpeg[i + 8] = 0xdc;  // width 65500
      break;
    }
  rtest::Loaded r = load(R_LoadJPG, "a.jpg", jpeg);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ERRLEVEL_DROP);
  // The product 65500 * 65500 * 4 is 17161000000, more than 32 bits hold. The comparison stops
  // before the printed product and pins only the two sides.
  EXPECT_NE(r.message.find("LoadJPG: a.jpg has an invalid image format: 65500x65500*4="), std::string::npos)
      << r.message;
}

TEST_F(ImageTest, BrokenJpegPrintsTheLibraryErrorAndGivesNoPicture) {
  // The first input has a proper start-of-image marker and breaks off after it, the second is
  // wrong from its first byte. Both must end in a printed message and no drop, so the error level
  // stays -1.
  for (ImageBytes f : {ImageBytes{0xff, 0xd8, 0xff, 0x00}, ImageBytes{'n', 'o', 't'}}) {
    // Without this the second input could pass on the text printed for the first.
    fixtures::refHost().prints.clear();
    rtest::Loaded r = load(R_LoadJPG, "a.jpg", f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, -1);
    const std::string printed = fixtures::refPrinted();
    EXPECT_NE(printed.find("Error: "), std::string::npos) << printed;
    EXPECT_NE(printed.find(", loading file a.jpg\n"), std::string::npos) << printed;
  }
}

TEST_F(ImageTest, JpegWriterWithTooSmallABufferWarnsAndGivesZero) {
  const Picture p = fixtures::testPicture(32, 32, 3);
  const ImageBytes rgb = bottomUpRgb(p, 0);
  // The tables at the head of a JPEG already take more than 200 bytes, so the writer runs out of
  // room whatever the pixels are.
  ImageBytes out(200);
  EXPECT_EQ(RE_SaveJPGToBuffer(out.data(), out.size(), 90, 32, 32, rgb.data(), 0), 0u);
  EXPECT_NE(fixtures::refPrinted(REFPRINT_WARNING)
                .find("Output buffer for encoded JPEG image has insufficient size of 200 bytes"),
            std::string::npos);
}

TEST_F(ImageTest, SaveJpgWritesTheEncodedFile) {
  const Picture p = gradient(4, 4);
  const ImageBytes rgb = bottomUpRgb(p, 0);
  RE_SaveJPG("shots/a.jpg", 90, 4, 4, rgb.data(), 0);
  const std::string written = dir.read("shots/a.jpg");
  // A byte for byte match also proves that the file was cut to the encoded length and carries no
  // unused buffer space.
  EXPECT_EQ(ImageBytes(written.begin(), written.end()), encode(p, 90));
}

// libpng's reading of the same file, as 8-bit RGBA.
bool libpngRead(const ImageBytes &file, Picture *out) {
  // The simplified libpng interface wants a zeroed structure with the version set. The output
  // format must be chosen between the begin and finish calls, because PNG_IMAGE_SIZE is computed
  // from it.
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width;
  out->height = image.height;
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

TEST_F(ImageTest, PngMatchesLibpng) {
  struct Type {
    int colourType, depth;
  };
  unsigned seed = 40;
  for (Type t : {Type{0, 1}, {0, 2}, {0, 4}, {0, 8}, {2, 8}, {3, 1}, {3, 4}, {3, 8}, {4, 8}, {6, 8}})
    for (bool interlace : {false, true})
      for (auto [w, h] : {std::pair{3, 3}, {9, 5}, {31, 12}}) {
        SCOPED_TRACE(testing::Message() << "type " << t.colourType << " depth " << t.depth << " " << w << "x" << h
                                        << (interlace ? " Adam7" : ""));
        fixtures::PngSpec s;
        s.width = w, s.height = h, s.colourType = t.colourType, s.depth = t.depth, s.interlace = interlace;
        const int channels = fixtures::pngChannels(t.colourType);
        // Palette pictures use at most 16 colours: depth 8 gives min(256, 16) = 16, depth 1 gives
        // 2. Samples stay below max, so each index has an entry in the palette filled below.
        const int max = t.colourType == 3 ? std::min(1 << t.depth, 16) : 1 << t.depth;
        for (int i = 0; i < w * h * channels; i++) s.samples.push_back(static_cast<uint16_t>((i * 7 + seed) % max));
        if (t.colourType == 3) {
          // No more entries than the depth can index.
          for (int i = 0; i < max * 3; i++) s.palette.push_back(static_cast<unsigned char>(i * 37 + seed));
          s.trns = {0, 128, 255, 7};
          // There may be no more alpha entries than palette entries, so at depth 1 only 0 and 128
          // remain.
          s.trns.resize(std::min(4, max));
        }
        // The transparent colour is stored as three 16-bit values, high byte first, here 1, 2, 3.
        if (t.colourType == 2 && interlace) s.trns = {0, 1, 0, 2, 0, 3};
        seed++;
        const ImageBytes file = fixtures::writePng(s);
        Picture want;
        ASSERT_TRUE(libpngRead(file, &want));
        rtest::Loaded r = load(R_LoadPNG, "a.png", file);
        ASSERT_TRUE(r.ok);
        rtest::expectSame(r.picture, want);
      }
}

}  // namespace
#endif
