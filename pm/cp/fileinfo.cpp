// File attributes and time stamps; see fileinfo.h.
#include "pm/cp/fileinfo.h"

#include <ctime>

namespace pm::cp {

ULONG attributesOf(std::string_view name, const struct stat& st) {
  ULONG attr = FILE_NORMAL;
  if (S_ISDIR(st.st_mode)) attr |= FILE_DIRECTORY;
  // Only the owner's mode bit counts, whoever is asking.
  if (!(st.st_mode & S_IWUSR)) attr |= FILE_READONLY;
  // Only the last component decides: "/home/.cfg/a" is not hidden. A name ending in a slash leaves
  // nothing, hence the empty test before front().
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!name.empty() && name.front() == '.') attr |= FILE_HIDDEN;
  return attr;
}

void toFileTime(time_t t, FDATE& date, FTIME& time) {
  struct tm tm {};
  localtime_r(&t, &tm);
  const int year = tm.tm_year + 1900 - 1980;
  // Years outside 1980 to 2107 are clamped; month and day stay as they were.
  date.year = static_cast<USHORT>(year < 0 ? 0 : (year > 127 ? 127 : year));
  date.month = static_cast<USHORT>(tm.tm_mon + 1);
  date.day = static_cast<USHORT>(tm.tm_mday);
  time.hours = static_cast<USHORT>(tm.tm_hour);
  time.minutes = static_cast<USHORT>(tm.tm_min);
  // Counted in two-second units: 59 becomes 29.
  time.twosecs = static_cast<USHORT>(tm.tm_sec / 2);
}

}  // namespace pm::cp
