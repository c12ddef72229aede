// Local file: URIs as other programs write them (a file manager's drop location or
// its list of dragged files), read as outside input.
//
// A URI counts as local when its scheme is "file" and its host is empty,
// "localhost" or this host's name; its path must be absolute. Percent escapes are
// decoded on request only, since senders differ: some write paths raw, some
// escaped; an escape that is malformed or decodes to NUL makes the text unusable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::drag::uri {

// A file: URI (its scheme matched without regard to case) in its parts: the
// authority after "//" (empty when there is none) and what follows it.
struct FileUri {
  std::string_view authority;
  std::string_view rest;
};
// Nothing when the URI is not a file: URI, or names an authority without a path.
std::optional<FileUri> split(std::string_view uri);

// The path part of a local file: URI as written (not decoded); nothing when the URI
// is not one, or holds a NUL.
std::optional<std::string_view> localPath(std::string_view uri, std::string_view hostName);

// Percent-decoded; nothing when an escape is malformed or decodes to NUL.
std::optional<std::string> decoded(std::string_view s);

// This host's name, as a URI may give it.
std::string hostName();

}  // namespace pm::drag::uri
