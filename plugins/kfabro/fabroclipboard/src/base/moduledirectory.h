// The folder of the add-on module's own file (where its "mui" resource packs
// lie), with native separators; computed once it is found, again at the next
// call while the lookup fails.
//
// Thread-safety: any thread.
#pragma once

#include <QString>

namespace clpbrd {

QString moduleDirectory();

} // namespace clpbrd
