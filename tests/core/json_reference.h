// The export's JSON as a whole nlohmann document, dumped: the bytes the streamed writer must keep.
#pragma once

#include "core/formats.h"

#include <string>

namespace tessaly::test {

// FormatJson's output built as an ordered_json array of objects, each value a std::string or a
// number, dumped with two spaces, invalid UTF-8 replaced, then C1 controls escaped.
std::string DocumentJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                         const ExportOptions& options);

} // namespace tessaly::test
