// JPEG XL through libjxl (and libjxl_threads for a second core), loaded when
// the first JPEG XL picture arrives: the first frame, composited and turned
// upright by its orientation, as 8-bit RGBA with straight alpha.

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>
#include <string>

#include "dynamic_library/shared_library.h"
#include "io/quiet_stderr.h"
#include "sources/decode.h"
#include "sources/decoders.h"
#include "sources/size_limit.h"

namespace tovi {

using namespace std::string_view_literals;

namespace {

// What libjxl keeps per pixel beside our picture while it decodes.
constexpr double kLibraryBytesPerPixel = 4;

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
            library.bind(setOutBuffer, "JxlDecoderSetImageOutBuffer");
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

[[noreturn]] void invalid(const char* detail = nullptr) {
  throw DecodeError(detail ? std::string("jxl: invalid format: ") + detail : "jxl: invalid format");
}

}  // namespace

bool sniffJxl(Bytes data) {
  return startsWith(data, "\xFF\x0A") ||
         startsWith(data, "\0\0\0\x0CJXL \x0D\x0A\x87\x0A"sv);
}

Image decodeJxl(Bytes data, const TargetSize* target) {
  const Jxl& lib = jxl();
  // libjxl as Debian builds it prints a line for every failure it meets
  // ("./lib/jxl/decode.cc:2143: missing input"); ours is the one line the
  // run reports. Declared first, so that the runner's threads have ended
  // before standard error comes back.
  const QuietStderr quiet;
  const auto destroy = [&lib](JxlDecoder* d) { lib.destroy(d); };
  std::unique_ptr<JxlDecoder, decltype(destroy)> decoder(lib.create(nullptr), destroy);
  if (!decoder) throw DecodeError("jxl: out of memory");
  const auto destroyRunner = [&lib](void* r) { lib.runnerDestroy(r); };
  std::unique_ptr<void, decltype(destroyRunner)> runner(nullptr, destroyRunner);
  if (lib.runner) {
    runner.reset(lib.runnerCreate(nullptr, 2));
    if (runner && lib.setRunner(decoder.get(), lib.runner, runner.get()) != JXL_DEC_SUCCESS) {
      invalid();
    }
  }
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
        checkPictureSize("jxl", width, height, kLibraryBytesPerPixel);
        announceSize(target, width, height);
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
        return image;  // the first frame is the picture shown
      case JXL_DEC_NEED_MORE_INPUT:
        throw DecodeError("jxl: unexpected EOF");
      case JXL_DEC_SUCCESS:
        invalid("no frame");
      default:
        invalid();
    }
  }
}

}  // namespace tovi
