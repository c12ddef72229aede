// The small shop database the tests run the program and its reader on, and the
// names of the program's two windows, each written once here.
//
// The shop database is smaller than the bundled examples/ on purpose: its tables
// are short enough that a test can spell out what each renders to.
#pragma once

#include <filesystem>
#include <string>

namespace pmtest {

// dbase_1.db of most tests: two tables, Customers and Orders.
inline const std::string kCustomersLines = "Miller London\nJones Paris\n";
inline const std::string kOrdersLines = "Miller 3 chairs\n";
inline const std::string kShopDb = "TABLEKEY=>Customers\n" + kCustomersLines +
                                   "TABLEKEY=>Orders\n" + kOrdersLines +
                                   "TABLEKEY=>end_of_database\n";
// The same with a third table, Parts, for the tests that drag several.
inline const std::string kPartsLines = "chair\ntable\n";
inline const std::string kShopDbWithParts =
    "TABLEKEY=>Customers\n" + kCustomersLines + "TABLEKEY=>Orders\n" + kOrdersLines +
    "TABLEKEY=>Parts\n" + kPartsLines + "TABLEKEY=>end_of_database\n";

// Writes `text` (the shop database unless told) as the file `name` of `dir`.
void writeShopDb(const std::filesystem::path& dir, const std::string& name = "dbase_1.db",
                 const std::string& text = kShopDb);

// The titles of the program's windows, as the window list shows them.
inline constexpr char kDragTitle[] = "'Drag' Container";
inline constexpr char kDropTitle[] = "'Drop' Container";
// The same, quoted as a script line names a window.
inline constexpr char kDragInScript[] = "\"'Drag' Container\"";
inline constexpr char kDropInScript[] = "\"'Drop' Container\"";

}  // namespace pmtest
