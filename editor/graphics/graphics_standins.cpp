// Stand-ins for the graphics modules that are not built yet. Each lives here
// until its module is written; the module's header declares it.
#include "editor/base/standin_record.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/oval.h"
#include "editor/graphics/rectangle.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/container.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/readwrite.h"

#include <string>

