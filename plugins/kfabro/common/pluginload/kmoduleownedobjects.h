// Objects of this module that a longer-lived parent (the application object)
// owns. The host may unload the module while that parent lives on: such objects
// are deleted when the module goes, so that none outlives its own code. An
// object deleted before then is simply forgotten.
// Thread-safety: the UI thread.
#pragma once

class QObject;

namespace fabro {

void deleteWithModule(QObject *object);

} // namespace fabro
