// Writes the shop database of shop_db.h into a fixture directory.
#include "tests/support/shop_db.h"

#include <fstream>
#include <stdexcept>

namespace pmtest {

void writeShopDb(const std::filesystem::path& dir, const std::string& name,
                 const std::string& text) {
  std::ofstream out(dir / name, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + (dir / name).string());
}

}  // namespace pmtest
