#pragma once
// Reading the image a command names, and refusing an output that would harm it.

#include <string>

#include "cli/Commands.h"
#include "flash/RunEvents.h"
#include "image/Image.h"

namespace kq308::cli {

// Reads the image; on failure prints one line to stderr and returns
// kExitBadInput with the reason in `error`. Warns when a raw file is empty or
// longer than the image.
int LoadImage(ImageBytes image, const ImageSource& source, std::string& error);

// The image a run sends, from the file or from the manifest's release (held
// against its entry, see LoadReleaseImage); on failure one line on stderr.
int LoadRunImage(ImageBytes image, const ImageSource& source, flash::ImageInfo& info, std::string& error);
// The release source.release names (the newest when empty) of source.manifest,
// from beside it: kExitBadInput, before any device, when the manifest does not
// read, does not list it, or its file's size, SHA-256 or checksum differs.
int LoadReleaseImage(ImageBytes image, const ImageSource& source, flash::ImageInfo& info, std::string& error);

// Refuses an output that is the input file or the manifest under any name (another path, a
// symbolic or hard link), which writing would destroy: kExitUsage with the
// reason in message, else kExitOk. For every output a command writes (OUT, a log).
int CheckNotInput(const ImageSource& source, const std::string& output, std::string& message);
// Refuses (one line on stderr) an output file that is the input file under any
// name, before either is touched, and one that is known not to be writable.
// Returns kExitOk, kExitUsage (the same file) or kExitOutputFailed.
int CheckOutput(const ImageSource& source, const std::string& output);
// The same without printing: the reason goes to message.
int CheckOutput(const ImageSource& source, const std::string& output, std::string& message);

// --expect: a checksum (4 hex digits) or SHA-256 (64) in any case. Empty
// when `expected` is well-formed; else why not.
std::string CheckExpectForm(const std::string& expected);
// kExitOk when the image is the one expected, else kExitBadInput with a
// message naming both values.
int CheckExpected(const std::string& expected, const std::string& file, int checksum, const std::string& sha256,
                  std::string& message);

}  // namespace kq308::cli
