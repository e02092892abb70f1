#pragma once

// The encoder family's handles, shared by its sources: the live encoders and
// the start every kind of encoder goes through.

#include "platform/audio/engine/encoder.h"

#include <functional>
#include <memory>
#include <string>

namespace dj::audiolayer {

// Makes a new encoder's output for the channel's format from the call's text
// (a file name or command line, UTF-8); null with the BASS error in *error.
using EncoderOutputMaker = std::function<std::unique_ptr<EncoderOutput>(const EncoderFormat &format,
                                                                        const std::string &text, int *error)>;

// Checks the call (not inside a pull, a known channel, a text), takes the
// text as UTF-16 (`unicode`) or UTF-8, makes the output and starts the
// encoder as a tap of the channel. The encoder's handle, or 0 with the error
// set.
DWORD startEncoder(DWORD channel, const void *text, bool unicode, bool queued,
                   const EncoderOutputMaker &makeOutput);

// The live encoder of a handle, null when there is none. An encoder stopped
// with its queue still to write stays until it has completed its output.
std::shared_ptr<Encoder> findEncoder(DWORD handle);
// As findEncoder, and the handle goes.
std::shared_ptr<Encoder> takeEncoder(DWORD handle);

} // namespace dj::audiolayer
