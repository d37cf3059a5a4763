#include "LoadableModules/TaskRunner/Tonewright/RexEvents.h"
