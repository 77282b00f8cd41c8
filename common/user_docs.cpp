#include "common/user_docs.h"

#include <filesystem>
#include <system_error>

#include "common/program_version.h"

namespace orx {

namespace fs = std::filesystem;

std::string user_doc_beside(const std::string& executable_path, std::string_view name) {
  const fs::path exe(executable_path);
  // PREFIX/bin/orx2500_gui: the prefix lies as many levels above the
  // program's folder as the bin folder is deep.
  fs::path prefix = exe.parent_path();
  for (const auto& part : fs::path(INSTALLED_BIN_DIR).relative_path()) {
    (void)part;
    prefix = prefix.parent_path();
  }
  std::error_code ec;
  // The installed layout is the source tree's: README.md beside docs/.
  const fs::path relative = name == "README.md" ? fs::path(name) : fs::path("docs") / name;
  const fs::path installed = prefix / INSTALLED_DOC_DIR / relative;
  if (!executable_path.empty() && fs::is_regular_file(installed, ec)) return installed.lexically_normal().string();
  return relative.string();
}

std::string user_doc(std::string_view name) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return user_doc_beside(ec ? std::string() : exe.string(), name);
}

}  // namespace orx
