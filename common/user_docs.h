#pragma once
// Messages that send the user to a document name the copy on the user's
// machine: installed, the program lies in PREFIX/bin and its documents in
// PREFIX/share/doc/orx2500/docs, the README above them (whatever the prefix, the Debian package's /usr
// included); run from a build folder, the source tree's docs/.
#include <string>
#include <string_view>

namespace orx {

// The path to show for the user's document `name` ("troubleshooting.md",
// "README.md"): the installed copy beside the running program when there is
// one, else the source tree's "docs/NAME" ("README.md" for the README).
std::string user_doc(std::string_view name);

// The same, worked out from the program's own path, for tests.
std::string user_doc_beside(const std::string& executable_path, std::string_view name);

}  // namespace orx
