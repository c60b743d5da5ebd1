// The SQL functions of the word search, which every connection of
// CppSQLite3DB has (registerSearchFunctions):
//
// kx_occurrences(X, Y): exactly (length(X) - length(replace(X, Y, ''))) /
// length(Y) as SQLite computes it (NULL for a NULL argument or a Y whose
// length is 0), for any X and a text Y, without building the replaced copy of
// X.
//
// kx_contains(X, W): exactly X LIKE ('%' || W || '%') as SQLite's LIKE answers
// it (its ASCII-only case folding, its wildcards in W, NULL for a NULL
// argument, 0 for a blob X where SQLite is built so, the error of a pattern
// beyond SQLite's length limit), for any X and W. Where both are well-formed UTF-8 and W holds no wildcard,
// the match is looked for byte by byte, many bytes at a time, which is what SQLite's character-by-character
// walk of LIKE finds for such texts; any other text is handed to SQLite's own matcher (sqlite3_strlike).
//
// Both are meant for UTF-8 databases, where X reaches them as stored. The
// word search of the history uses them in its UTF-8 files only.
#pragma once

struct sqlite3;

int registerSearchFunctions(sqlite3 *db);
