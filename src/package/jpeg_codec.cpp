#include "package/jpeg_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kvl {

namespace {

// libjpeg's own working memory (the coefficient buffer of progressive and
// multi-scan files) is refused above this, before it is allocated.
constexpr uint64_t kMaxDecoderMemory = 512ull << 20;
// Largest picture DecodeJpegBytes builds at the file's own size.
constexpr uint64_t kMaxNaturalPixels = 64ull << 20;

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to Guarded(). Only plain data lives in the frames between.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool strict;  // while the picture is read, missing scan data is an error
  bool sawEof;
  char message[JMSG_LENGTH_MAX];
  char eofMessage[JMSG_LENGTH_MAX];
};

void OnFatal(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Scan data that ends before the picture does would leave libjpeg filling the
// rest with grey: such a file is treated as damaged. The end of the file alone
// is not enough to tell (the Huffman decoder reads ahead, so a file that only
// lacks its end marker reports it too); running out of bits that the picture
// needs is. The arithmetic decoder runs out silently, so there the end of the
// file decides.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF && !err->sawEof) {
    err->sawEof = true;
    (*cinfo->err->format_message)(cinfo, err->eofMessage);
  }
  if (err->strict) {
    const bool arithmetic = cinfo->is_decompressor &&
                            reinterpret_cast<j_decompress_ptr>(cinfo)->arith_code;
    if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && arithmetic)) {
      if (err->sawEof) {
        std::memcpy(err->message, err->eofMessage, sizeof err->message);
      } else {
        (*cinfo->err->format_message)(cinfo, err->message);
      }
      std::longjmp(err->jump, 1);
    }
  }
  // Other corrupt-data warnings are recovered from by libjpeg, as viewers do.
  cinfo->err->num_warnings++;
}

void InitErrorManager(ErrorManager& err) {
  std::memset(&err, 0, sizeof err);
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnFatal;
  err.pub.emit_message = OnMessage;
}

// Runs fn(ctx); false when libjpeg raised a fatal error on the way. fn and
// whatever it calls must keep no objects with destructors on the stack.
[[gnu::noinline]] bool Guarded(ErrorManager& err, void (*fn)(void*), void* ctx) {
  if (setjmp(err.jump) != 0) return false;
  fn(ctx);
  return true;
}

// ---- decoding ----

struct DecodeJob {
  jpeg_decompress_struct* cinfo;
  ErrorManager* err;
  std::FILE* file;
  const uint8_t* mem;
  std::size_t memSize;
  int32_t targetWidth;  // 0: the decoded size
  int32_t targetHeight;
  bool dctScaling;
  // results of the header step
  int scale;
  bool tooLarge;
  // the scanline step
  JSAMPROW row;
  const uint32_t* columnMap;  // byte offset in the scanline of each target column
  RgbImage* out;
};

void ReadHeaderStep(void* ctx) {
  auto* job = static_cast<DecodeJob*>(ctx);
  j_decompress_ptr cinfo = job->cinfo;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = static_cast<long>(kMaxDecoderMemory);
  if (job->file != nullptr) {
    jpeg_stdio_src(cinfo, job->file);
  } else {
    jpeg_mem_src(cinfo, job->mem, static_cast<unsigned long>(job->memSize));
  }
  jpeg_read_header(cinfo, TRUE);
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  job->scale = 1;
  if (job->dctScaling && job->targetWidth > 0) {
    job->scale = ChooseDecodeScale(static_cast<int32_t>(cinfo->image_width),
                                   static_cast<int32_t>(cinfo->image_height), job->targetWidth,
                                   job->targetHeight);
  }
  cinfo->scale_num = 1;
  cinfo->scale_denom = static_cast<unsigned>(job->scale);
  jpeg_calc_output_dimensions(cinfo);

  job->tooLarge = false;
  if (jpeg_has_multiple_scans(cinfo)) {
    // Progressive and multi-scan files keep every DCT coefficient of the whole
    // picture until the last scan, whatever the output scale.
    uint64_t bytes = 0;
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      const uint64_t w = comp.width_in_blocks + static_cast<uint64_t>(comp.h_samp_factor);
      const uint64_t h = comp.height_in_blocks + static_cast<uint64_t>(comp.v_samp_factor);
      bytes += w * h * sizeof(JBLOCK);
    }
    if (bytes > kMaxDecoderMemory) job->tooLarge = true;
  }
  if (job->targetWidth == 0 &&
      static_cast<uint64_t>(cinfo->output_width) * cinfo->output_height > kMaxNaturalPixels) {
    job->tooLarge = true;
  }
}

void ScanlineStep(void* ctx) {
  auto* job = static_cast<DecodeJob*>(ctx);
  j_decompress_ptr cinfo = job->cinfo;
  RgbImage& out = *job->out;
  const uint64_t srcHeight = cinfo->output_height;
  const uint64_t dstHeight = static_cast<uint64_t>(out.height);
  const bool cmyk = cinfo->out_color_space == JCS_CMYK;
  const bool inverted = cmyk && cinfo->saw_Adobe_marker;  // Adobe writes CMYK inverted
  const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 3;

  job->err->strict = true;
  jpeg_start_decompress(cinfo);
  uint64_t y = 0;  // next target row
  while (cinfo->output_scanline < cinfo->output_height) {
    const uint64_t sy = cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &job->row, 1);
    // Target row y takes the source row under its centre.
    while (y < dstHeight && (2 * y + 1) * srcHeight / (2 * dstHeight) == sy) {
      uint8_t* dst = out.Row(static_cast<int32_t>(y));
      if (y > 0 && (2 * y - 1) * srcHeight / (2 * dstHeight) == sy) {
        std::memcpy(dst, dst - rowBytes, rowBytes);
      } else if (!cmyk) {
        for (int32_t x = 0; x < out.width; ++x) {
          const uint8_t* s = job->row + job->columnMap[x];
          dst[0] = s[0];
          dst[1] = s[1];
          dst[2] = s[2];
          dst += 3;
        }
      } else {
        for (int32_t x = 0; x < out.width; ++x) {
          const uint8_t* s = job->row + job->columnMap[x];
          unsigned c = s[0], m = s[1], ye = s[2], k = s[3];
          if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            ye = 255 - ye;
            k = 255 - k;
          }
          dst[0] = static_cast<uint8_t>((c * k + 127) / 255);
          dst[1] = static_cast<uint8_t>((m * k + 127) / 255);
          dst[2] = static_cast<uint8_t>((ye * k + 127) / 255);
          dst += 3;
        }
      }
      ++y;
    }
  }
  // All rows are in; a missing end marker after them does no harm.
  job->err->strict = false;
  jpeg_finish_decompress(cinfo);
}

struct DecompressHolder {
  jpeg_decompress_struct cinfo;
  ~DecompressHolder() { jpeg_destroy_decompress(&cinfo); }
};

bool Decode(std::FILE* file, ByteView mem, int32_t targetWidth, int32_t targetHeight,
            bool dctScaling, RgbImage& out, std::string& error, int* scaleUsed) {
  ErrorManager err;
  InitErrorManager(err);
  DecompressHolder holder;
  std::memset(&holder.cinfo, 0, sizeof holder.cinfo);
  holder.cinfo.err = &err.pub;

  DecodeJob job{};
  job.cinfo = &holder.cinfo;
  job.err = &err;
  job.file = file;
  job.mem = mem.data();
  job.memSize = mem.size();
  job.targetWidth = targetWidth;
  job.targetHeight = targetHeight;
  job.dctScaling = dctScaling;
  if (!Guarded(err, &ReadHeaderStep, &job)) {
    error = err.message;
    return false;
  }
  const jpeg_decompress_struct& cinfo = holder.cinfo;
  if (job.tooLarge) {
    error = "the image is " + std::to_string(cinfo.image_width) + "x" +
            std::to_string(cinfo.image_height) + " pixels, too large to decode";
    return false;
  }
  if (cinfo.output_width == 0 || cinfo.output_height == 0) {
    error = "the image has no pixels";
    return false;
  }

  RgbImage picture;
  std::vector<uint32_t> columnMap;
  std::vector<uint8_t> row;
  try {
    picture.width = targetWidth > 0 ? targetWidth : static_cast<int32_t>(cinfo.output_width);
    picture.height = targetHeight > 0 ? targetHeight : static_cast<int32_t>(cinfo.output_height);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    const uint64_t srcWidth = cinfo.output_width;
    const uint64_t dstWidth = static_cast<uint64_t>(picture.width);
    const uint32_t components = static_cast<uint32_t>(cinfo.output_components);
    columnMap.resize(static_cast<std::size_t>(picture.width));
    for (uint64_t x = 0; x < dstWidth; ++x) {
      columnMap[x] = static_cast<uint32_t>((2 * x + 1) * srcWidth / (2 * dstWidth) * components);
    }
    row.resize(static_cast<std::size_t>(srcWidth) * components);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the picture";
    return false;
  }
  job.row = row.data();
  job.columnMap = columnMap.data();
  job.out = &picture;
  if (!Guarded(err, &ScanlineStep, &job)) {
    error = err.message;
    return false;
  }
  if (scaleUsed != nullptr) *scaleUsed = job.scale;
  out = std::move(picture);
  return true;
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f != nullptr) std::fclose(f);
  }
};

// Opens a regular file for reading; errno tells why not. Non-blocking open so
// that a pipe is refused instead of waited on.
std::FILE* OpenRegularFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  }
  std::FILE* file = err == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (err == 0) err = errno;
    ::close(fd);
    errno = err;
  }
  return file;
}

// ---- encoding ----

struct MemoryDestination {
  jpeg_destination_mgr pub;
  unsigned char* data;
  std::size_t capacity;
  std::size_t used;
  ~MemoryDestination() { std::free(data); }
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->data;
  dest->pub.free_in_buffer = dest->capacity;
}

boolean GrowDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  const std::size_t oldCapacity = dest->capacity;
  const std::size_t newCapacity = oldCapacity * 2;
  auto* grown = static_cast<unsigned char*>(std::realloc(dest->data, newCapacity));
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->data = grown;
  dest->capacity = newCapacity;
  dest->pub.next_output_byte = grown + oldCapacity;
  dest->pub.free_in_buffer = newCapacity - oldCapacity;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->used = dest->capacity - dest->pub.free_in_buffer;
}

struct EncodeJob {
  jpeg_compress_struct* cinfo;
  MemoryDestination* dest;
  const RgbImage* image;
  int quality;
};

void EncodeStep(void* ctx) {
  auto* job = static_cast<EncodeJob*>(ctx);
  j_compress_ptr cinfo = job->cinfo;
  jpeg_create_compress(cinfo);
  cinfo->dest = &job->dest->pub;
  cinfo->image_width = static_cast<JDIMENSION>(job->image->width);
  cinfo->image_height = static_cast<JDIMENSION>(job->image->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  // The console reads baseline only: 8-bit tables, Huffman, one sequential scan.
  jpeg_set_quality(cinfo, job->quality, TRUE);
  cinfo->arith_code = FALSE;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    auto row = const_cast<JSAMPROW>(job->image->Row(static_cast<int32_t>(cinfo->next_scanline)));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
}

struct CompressHolder {
  jpeg_compress_struct cinfo;
  ~CompressHolder() { jpeg_destroy_compress(&cinfo); }
};

}  // namespace

int ChooseDecodeScale(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                      int32_t targetHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return 1;
  for (int scale : {8, 4, 2}) {
    if (static_cast<int64_t>(sourceWidth) >= static_cast<int64_t>(scale) * targetWidth &&
        static_cast<int64_t>(sourceHeight) >= static_cast<int64_t>(scale) * targetHeight) {
      return scale;
    }
  }
  return 1;
}

bool DecodeJpegFileToSize(const std::filesystem::path& path, int32_t targetWidth,
                          int32_t targetHeight, const JpegDecodeOptions& options, RgbImage& out,
                          std::string& error, int* scaleUsed) {
  if (targetWidth <= 0 || targetHeight <= 0 || targetWidth > kMaxJpegTargetSide ||
      targetHeight > kMaxJpegTargetSide) {
    error = "invalid target size";
    return false;
  }
  FileCloser file{OpenRegularFile(path)};
  if (file.f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  return Decode(file.f, {}, targetWidth, targetHeight, options.dctScaling, out, error, scaleUsed);
}

bool DecodeJpegBytes(ByteView jpeg, RgbImage& out, std::string& error) {
  return Decode(nullptr, jpeg, 0, 0, false, out, error, nullptr);
}

bool EncodeBaselineJpeg(const RgbImage& image, int quality, ByteBuffer& out, std::string& error) {
  if (!image.IsValid() || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
    error = "the picture has no valid size";
    return false;
  }
  ErrorManager err;
  InitErrorManager(err);
  CompressHolder holder;
  std::memset(&holder.cinfo, 0, sizeof holder.cinfo);
  holder.cinfo.err = &err.pub;

  MemoryDestination dest{};
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = GrowDestination;
  dest.pub.term_destination = TermDestination;
  // Room for a typical encoding; GrowDestination doubles it when needed.
  dest.capacity = static_cast<std::size_t>(image.width) * image.height / 2 + 16384;
  dest.data = static_cast<unsigned char*>(std::malloc(dest.capacity));
  if (dest.data == nullptr) {
    error = "not enough memory to encode";
    return false;
  }
  EncodeJob job{&holder.cinfo, &dest, &image, quality < 1 ? 1 : (quality > 100 ? 100 : quality)};
  if (!Guarded(err, &EncodeStep, &job)) {
    error = err.message;
    return false;
  }
  out.assign(dest.data, dest.data + dest.used);
  return true;
}

}  // namespace kvl
