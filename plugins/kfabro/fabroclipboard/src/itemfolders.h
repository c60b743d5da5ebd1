// Where the clipboard keeps its files, under the host's office home folder:
//
//   <office home>/fabroclipboard/                     clipboard home: "clipbrd.db"
//   <office home>/fabroclipboard/<user id>/           a user's folder
//   <office home>/fabroclipboard/<user id>/collect/   the user's collected items:
//                                                     "fabro_clipbrd.db"
//
// Every getter creates the folder it names, with its missing parents, and
// returns it with a trailing separator, so that callers append file names.
//
// Thread-safety: any thread; the folders are created on demand.
#pragma once

#include <QString>

// The clipboard home folder: office home, "/fabroclipboard/".
QString getClipboardHomeDir();

// The user's folder (absolute, ending in "/"); the clipboard home folder itself
// for an empty user id.
QString getUserClipboardDir(const QString &userId);

// The user's collect folder (absolute, ending in "/"); "" for an empty user
// id, and then nothing is created.
QString getUserCollectDir(const QString &userId);

// The signed-in user's id, the empty text when nobody is signed in: the login
// state's user id. Defined in currentuserid.cpp with the login state.
QString currentUserId();
