#pragma once
// Debug texts of the device layer. They are silent unless asked for
// (kq308 --verbose, or KQ308_DEBUG=1 for the dialog); tests install a sink.

#include <functional>
#include <string_view>

namespace kq308 {

using DebugSink = std::function<void(std::string_view)>;

void EmitDebugText(std::string_view text);
// Replaces the sink; returns the previous one. An empty sink restores the default.
DebugSink SetDebugSink(DebugSink sink);
void SetDebugTextsToStderr(bool enabled);

}  // namespace kq308
