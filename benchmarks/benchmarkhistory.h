// The benchmarks' histories: files like a working history's, made the same
// way every time (a fixed seed). 20 folders with their folder items; text
// (52 %), HTML (8 %), pictures without text (15 %), tables (5 %), charts
// (3 %), objects (3 %) and page copies (14 %); texts of 50 to 2,000
// characters (log uniform), prose in mixed case from a skewed vocabulary of
// 6,000 words, a tenth of it Chinese; tags on 13 % of the items, a folder on
// 7 %, a user's id on 3 %; one copy every 80 seconds. Words planted for the
// searches: "forecast" in 3 % and "revenue" in 4 % of the English texts,
// "kaleidoscope" in 0.3 %; "数据" in 20 % and "季度报告" in 5 % of the
// Chinese ones.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace benchhistory {

const int kFolders = 20;

// The id of folder `n` (0 to kFolders - 1).
std::string folderId(int n);
void appendUtf8(std::string &out, char32_t point);

// Makes the history at `path` (the store makes the schema, the rows go in
// through SQLite in one transaction); `ids` gets the items' ids, oldest
// first. Ends the process with a message when it cannot.
void makeHistory(const QString &path, int rows, std::vector<std::string> &ids);

} // namespace benchhistory
