/*
 * Finds a picture's format by walking one ordered table, where the first record to accept the
 * bytes wins.
 */
#include "sources/formats/format_list.h"

namespace tovi {

const Format* sniffFormat(Bytes data) {
  for (const Format* format : pictureFormats) {
    if (format->sniff(data)) return format;
  }
  return nullptr;
}

const Format* formatOfHead(Bytes head) {
  for (const Format* format : pictureFormats) {
    // A format's mayStart replaces its sniff here, so a match may be provisional.
    if (format->mayStart ? format->mayStart(head) : format->sniff(head)) return format;
  }
  return nullptr;
}

}  // namespace tovi
