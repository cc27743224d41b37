// libFuzzer target for the Intel HEX import. On every input: no crash, no
// leak, no undefined behaviour; the result does not depend on how the file is
// split into reads; an image it accepts is written back as Intel HEX that
// reads to the same image; and LoadHexImage either gives the complete image or
// fails with a reason and leaves the image as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/Image.h"
#include "image/IntelHex.h"
#include "image/IntelHexWriter.h"

namespace {

using kq308::HexImport;

struct Outcome {
    HexImport::EResult result;
    std::string error;
    std::vector<std::uint8_t> image;
};

Outcome Parse(const std::uint8_t* data, std::size_t size, std::uint64_t splitSeed) {
    Outcome out{HexImport::EResult::More, {}, std::vector<std::uint8_t>(kq308::kImageSize, 0xFF)};
    HexImport import(out.image.data());
    std::size_t at = 0;
    while (at < size && out.result == HexImport::EResult::More) {
        std::size_t chunk = size - at;
        if (splitSeed != 0) {
            splitSeed = splitSeed * 6364136223846793005ull + 1442695040888963407ull;
            chunk = std::min<std::size_t>(chunk, 1 + (splitSeed >> 33) % 97);
        }
        out.result = import.Feed(reinterpret_cast<const char*>(data) + at, chunk);
        at += chunk;
    }
    if (out.result == HexImport::EResult::More) out.result = import.Finish();
    if (out.result == HexImport::EResult::Failed) out.error = import.Error();
    return out;
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

const std::string& InputPath() {
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/kq308-fuzz-" + std::to_string(getpid()) + ".hex";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Outcome whole = Parse(data, size, 0);
    Check(whole.result != HexImport::EResult::More, "the parser ends every file");
    Check((whole.result == HexImport::EResult::Failed) == !whole.error.empty(),
          "an error has a reason, a success none");
    const Outcome split = Parse(data, size, size * 31 + (size ? data[0] : 0) + 1);
    Check(split.result == whole.result && split.error == whole.error, "splitting changes no verdict");
    if (whole.result == HexImport::EResult::Done) {
        Check(split.image == whole.image, "splitting changes no byte");
        const std::string text = kq308::FormatIntelHex(whole.image.data(), whole.image.size());
        const Outcome back = Parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0);
        Check(back.result == HexImport::EResult::Done && back.image == whole.image, "a written image reads back");
    }

    // Kept across inputs, so a failed load is checked against an image that
    // earlier inputs may have filled.
    static std::vector<std::uint8_t> image(kq308::kImageSize, 0xFF);
    FILE* file = std::fopen(InputPath().c_str(), "wb");
    Check(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "input written");
    const std::vector<std::uint8_t> before = image;
    std::string error;
    const bool ok = kq308::LoadHexImage(kq308::ImageBytes(image.data(), kq308::kImageSize), InputPath().c_str(), error);
    if (ok) {
        Check(whole.result == HexImport::EResult::Done, "a file loads only when it parses");
        Check(image == whole.image, "a load takes the complete image");
    } else {
        Check(whole.result == HexImport::EResult::Failed, "a file fails only when it does not parse");
        Check(image == before, "a failed load leaves the image");
        Check(error == InputPath() + ": " + whole.error, "the reason names file and line");
    }
    std::remove(InputPath().c_str());
    return 0;
}
