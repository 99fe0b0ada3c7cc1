// JPEG XL through libjxl (and libjxl_threads for a second core), loaded when
// the first JPEG XL picture arrives: the first frame, composited and turned
// upright by its orientation, as 8-bit RGBA with straight alpha.

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dynamic_library/shared_library.h"
#include "io/quiet_stderr.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/iso_boxes.h"
#include "sources/formats/size_limit.h"

namespace tovi {

using namespace std::string_view_literals;

namespace {

// What libjxl keeps per pixel beside our picture while it decodes.
constexpr double libraryBytesPerPixel = 4;

struct Jxl {
  SharedLibrary library{"libjxl.so.0.7", SharedLibrary::Unloading::never};
  bool ready = false;
  decltype(&JxlDecoderCreate) create = nullptr;
  decltype(&JxlDecoderDestroy) destroy = nullptr;
  decltype(&JxlDecoderSubscribeEvents) subscribe = nullptr;
  decltype(&JxlDecoderSetUnpremultiplyAlpha) unpremultiply = nullptr;
  decltype(&JxlDecoderSetParallelRunner) setRunner = nullptr;
  decltype(&JxlDecoderSetInput) setInput = nullptr;
  decltype(&JxlDecoderProcessInput) process = nullptr;
  decltype(&JxlDecoderGetBasicInfo) basicInfo = nullptr;
  decltype(&JxlDecoderImageOutBufferSize) outBufferSize = nullptr;
  decltype(&JxlDecoderSetImageOutBuffer) setOutBuffer = nullptr;
  decltype(&JxlDecoderSetImageOutCallback) setOutCallback = nullptr;
  decltype(&JxlDecoderReleaseInput) releaseInput = nullptr;

  // Optional: without it the picture is decoded on one core.
  SharedLibrary threads{"libjxl_threads.so.0.7", SharedLibrary::Unloading::never};
  decltype(&JxlThreadParallelRunner) runner = nullptr;
  decltype(&JxlThreadParallelRunnerCreate) runnerCreate = nullptr;
  decltype(&JxlThreadParallelRunnerDestroy) runnerDestroy = nullptr;

  Jxl() {
    ready = library.loaded() && library.bind(create, "JxlDecoderCreate") &&
            library.bind(destroy, "JxlDecoderDestroy") &&
            library.bind(subscribe, "JxlDecoderSubscribeEvents") &&
            library.bind(unpremultiply, "JxlDecoderSetUnpremultiplyAlpha") &&
            library.bind(setRunner, "JxlDecoderSetParallelRunner") &&
            library.bind(setInput, "JxlDecoderSetInput") &&
            library.bind(process, "JxlDecoderProcessInput") &&
            library.bind(basicInfo, "JxlDecoderGetBasicInfo") &&
            library.bind(outBufferSize, "JxlDecoderImageOutBufferSize") &&
            library.bind(setOutBuffer, "JxlDecoderSetImageOutBuffer") &&
            library.bind(setOutCallback, "JxlDecoderSetImageOutCallback") &&
            library.bind(releaseInput, "JxlDecoderReleaseInput");
    if (!threads.loaded() || !threads.bind(runner, "JxlThreadParallelRunner") ||
        !threads.bind(runnerCreate, "JxlThreadParallelRunnerCreate") ||
        !threads.bind(runnerDestroy, "JxlThreadParallelRunnerDestroy")) {
      runner = nullptr;
    }
  }
};

const Jxl& jxl() {
  return loadedLibrary<Jxl>("JPEG XL", "libjxl", "libjxl0.7");
}

// A decoder and the runner of its threads, released in that order.
class Decoder {
 public:
  explicit Decoder(const Jxl& lib) : lib_(lib), decoder_(lib.create(nullptr)) {
    if (!decoder_) throw DecodeError("jxl: out of memory");
    if (lib.runner) {
      runner_ = lib.runnerCreate(nullptr, 2);
      if (runner_ && lib.setRunner(decoder_, lib.runner, runner_) != JXL_DEC_SUCCESS) {
        throw DecodeError("jxl: invalid format");
      }
    }
  }
  ~Decoder() {
    lib_.destroy(decoder_);
    if (runner_) lib_.runnerDestroy(runner_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  JxlDecoder* get() const { return decoder_; }

 private:
  const Jxl& lib_;
  JxlDecoder* decoder_;
  void* runner_ = nullptr;
};

[[noreturn]] void invalid(const char* detail = nullptr) {
  throw DecodeError(detail ? std::string("jxl: invalid format: ") + detail : "jxl: invalid format");
}

bool sniffJxl(Bytes data) {
  return startsWith(data, "\xFF\x0A") ||
         startsWith(data, "\0\0\0\x0CJXL \x0D\x0A\x87\x0A"sv);
}

ReducedPicture decodeJxl(Bytes data, const DecodeRequest& request) {
  // A container is read no further than its boxes, as a reader keeps it.
  if (!startsWith(data, "\xFF\x0A")) data = withinIsoBoxes(data);
  const Jxl& lib = jxl();
  // libjxl as Debian builds it prints a line for every failure it meets
  // ("./lib/jxl/decode.cc:2143: missing input"); ours is the one line the
  // run reports. Declared first, so that the runner's threads have ended
  // before standard error comes back.
  const QuietStderr quiet;
  const Decoder decoder(lib);
  if (lib.subscribe(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      lib.unpremultiply(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      lib.setInput(decoder.get(), data.data(), data.size()) != JXL_DEC_SUCCESS) {
    invalid();
  }
  // The input is not closed: libjxl then says a cut file needs more input
  // (which is what it is), where a closed input makes it a decoding error.

  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Image image;
  for (;;) {
    switch (lib.process(decoder.get())) {
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo info;
        if (lib.basicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) invalid();
        // The size is given before orientation; orientations 5 to 8 swap it.
        const bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
        const std::uint32_t width = transposed ? info.ysize : info.xsize;
        const std::uint32_t height = transposed ? info.xsize : info.ysize;
        // libjxl's own planes while it decodes: about 3.5 bytes a pixel
        // on photos (a 4096 x 4096 one took 127 MB with our picture).
        checkPictureSize("jxl", width, height, libraryBytesPerPixel);
        announceSize(request.target, width, height);
        image = Image::uninitialized(static_cast<int>(width), static_cast<int>(height));
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t size = 0;
        if (image.empty() || lib.outBufferSize(decoder.get(), &format, &size) != JXL_DEC_SUCCESS ||
            size != image.byteSize() ||
            lib.setOutBuffer(decoder.get(), &format, image.data(), size) != JXL_DEC_SUCCESS) {
          invalid();
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        return wholePicture(std::move(image));  // the first frame is the picture shown
      case JXL_DEC_NEED_MORE_INPUT:
        throw DecodeError("jxl: unexpected EOF");
      case JXL_DEC_SUCCESS:
        invalid("no frame");
      default:
        invalid();
    }
  }
}

// Where a bare codestream's first frame ends. Nothing in the codestream
// marks it short of decoding it, so it is decoded as its bytes arrive, but
// only once more has arrived than the frame could take uncompressed: a
// picture whose data simply ends costs no second decode. Data libjxl
// cannot decode ends the picture at the first multiple of checkBytes at
// which the fault shows, so that the decoder meets the same fault in the
// same bytes and says what it says of it. libjxl is given the bytes up to
// each such multiple in turn, whatever sizes they arrive in: the fault
// then shows at the same place, and the reading stops at the same byte,
// for a file read whole and for a pipe read in pieces.
class JxlFirstFrameEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    if (faultEnd_) return endsAt(faultEnd_);
    if (gaveUp_) return unbounded();
    // Until the frame could be there, or libjxl has what it wants, nothing
    // is known but that more is to come (or the data ends).
    if (decodeFrom_ > d.size()) return needs(d.size() + 1);
    if (!decoder_) {
      try {
        lib_ = &jxl();
      } catch (const MissingLibraryError&) {
        gaveUp_ = true;  // the decoder says what is missing
        return unbounded();
      }
      decoder_ = std::make_unique<Decoder>(*lib_);
      if (lib_->subscribe(decoder_->get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS) {
        return giveUp();
      }
    }
    // libjxl's planes and the data read, together within the budget.
    if (static_cast<double>(d.size()) + pixels_ * libraryBytesPerPixel >
        static_cast<double>(pictureMemoryBudget())) {
      return giveUp();
    }
    const QuietStderr quiet;
    JxlDecoder* decoder = decoder_->get();
    for (;;) {
      const std::uint64_t until =
          std::min<std::uint64_t>(d.size(), (fed_ / checkBytes + 1) * checkBytes);
      const std::uint64_t given = until - consumed_;
      if (lib_->setInput(decoder, d.data() + consumed_, given) != JXL_DEC_SUCCESS) return giveUp();
      fed_ = until;
      const auto taken = [&] { consumed_ += given - lib_->releaseInput(decoder); };
      const std::optional<Reach> reach = process(decoder, d.size(), taken);
      if (reach) return *reach;
      if (fed_ == d.size()) return needs(d.size() + 1);
    }
  }
  bool decodes() const override { return true; }

 private:
  // Beside the frame's own size: its headers, an ICC profile, a preview.
  static constexpr std::uint64_t slackBytes = 64 * 1024;
  // The steps libjxl is given the data in.
  static constexpr std::uint64_t checkBytes = 64 * 1024;

  // Runs libjxl on what it was given up to fed_ bytes: the reach when that
  // tells one, nothing when it wants more input.
  template <typename Taken>
  std::optional<Reach> process(JxlDecoder* decoder, std::uint64_t arrived, const Taken& taken) {
    for (;;) {
      switch (lib_->process(decoder)) {
        case JXL_DEC_BASIC_INFO: {
          JxlBasicInfo info;
          if (lib_->basicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
            taken();
            return faultShown(arrived);
          }
          // A picture the decoder refuses by its header: nothing after the
          // header matters.
          const bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
          checkPictureSize("jxl", transposed ? info.ysize : info.xsize,
                           transposed ? info.xsize : info.ysize, libraryBytesPerPixel);
          pixels_ = static_cast<double>(info.xsize) * info.ysize;
          const double samples = info.num_color_channels + (info.alpha_bits > 0 ? 1 : 0);
          decodeFrom_ = slackBytes + static_cast<std::uint64_t>(
                                     pixels_ * samples * ((info.bits_per_sample + 7) / 8));
          if (decodeFrom_ > arrived) {
            taken();
            return needs(arrived + 1);
          }
          break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
          const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
          if (lib_->setOutCallback(decoder, &format, &discardPixels, nullptr) != JXL_DEC_SUCCESS) {
            return giveUp();
          }
          break;
        }
        case JXL_DEC_FULL_IMAGE:
        case JXL_DEC_SUCCESS:
          taken();
          decoder_.reset();
          gaveUp_ = true;
          return endsAt(consumed_);
        case JXL_DEC_NEED_MORE_INPUT:
          taken();
          return std::nullopt;
        default:
          taken();
          return faultShown(arrived);
      }
    }
  }

  // The fault lies in the first fed_ bytes. libjxl may also fail on a cut
  // codestream that more bytes would have mended, so only a fault within a
  // whole step, which every way of reading gives it alike, ends the
  // picture there (and that end stays); short of that, the scan starts
  // over once more has come, or the data ends and the decoder tells.
  Reach faultShown(std::uint64_t arrived) {
    decoder_.reset();
    if (fed_ % checkBytes == 0) {
      faultEnd_ = fed_;
      return endsAt(faultEnd_);
    }
    consumed_ = 0;
    fed_ = 0;
    decodeFrom_ = 0;
    pixels_ = 0;
    return needs(arrived + 1);
  }

  static void discardPixels(void*, std::size_t, std::size_t, std::size_t, const void*) {}

  Reach giveUp() {
    decoder_.reset();
    gaveUp_ = true;
    return unbounded();
  }

  const Jxl* lib_ = nullptr;
  std::unique_ptr<Decoder> decoder_;
  std::uint64_t consumed_ = 0;
  std::uint64_t fed_ = 0;  // libjxl has been given this many bytes
  std::uint64_t faultEnd_ = 0;
  std::uint64_t decodeFrom_ = 0;
  double pixels_ = 0;
  bool gaveUp_ = false;
};

// A bare codestream is decoded to find its end; a container ends after
// its last box.
std::unique_ptr<PictureExtent> findJxlEnd(Bytes head) {
  if (head.size() >= 2 && head[0] == 0xFF) return std::make_unique<JxlFirstFrameEnd>();
  return findIsoBoxEnd(head);
}

}  // namespace

const Format jxlFormat{"jxl", sniffJxl, findJxlEnd, decodeJxl, ".jxl"};

}  // namespace tovi
